import { TodoListApp } from './todo-list-app.js';
import { DeviceAnswer } from './device-answer.js';

customElements.define('todo-list-app', TodoListApp);
customElements.define('device-answer', DeviceAnswer);
