import { LitElement, html, css } from 'lit';

const STORAGE_KEY = 'todos-lit';

class TodoApp extends LitElement {
  static properties = {
    todos: { state: true },
    answer: { state: true },
  };

  static styles = css`
    li.completed label { text-decoration: line-through; }
  `;

  constructor() {
    super();
    this.todos = JSON.parse(localStorage.getItem(STORAGE_KEY) || '[]');
    this.answer = 'No answer yet';
  }

  connectedCallback() {
    super.connectedCallback();
    document.addEventListener('deviceready', () => {
      hybrid.require('hybrid/exec').exec((info) => { this.answer = 'Device: ' + info.model; },
        (error) => { this.answer = 'Device failed: ' + error; }, 'Device', 'getDeviceInfo', []);
    });
  }

  updated(changed) {
    if (changed.has('todos')) localStorage.setItem(STORAGE_KEY, JSON.stringify(this.todos));
  }

  #onKeyUp(event) {
    const title = event.target.value.trim();
    if (event.key !== 'Enter' || !title) return;
    this.todos = [...this.todos, { title, completed: false }];
    event.target.value = '';
  }

  #toggle(index) {
    this.todos = this.todos.map((todo, at) => (at === index ? { ...todo, completed: !todo.completed } : todo));
  }

  render() {
    const left = this.todos.filter((todo) => !todo.completed).length;
    return html`
      <h1>todos</h1>
      <input class="new-todo" placeholder="What needs to be done?" @keyup=${this.#onKeyUp}>
      <ul class="todo-list">
        ${this.todos.map((todo, index) => html`
          <li class=${todo.completed ? 'completed' : ''}>
            <input class="toggle" type="checkbox" .checked=${todo.completed} @change=${() => this.#toggle(index)}>
            <label>${todo.title}</label>
          </li>`)}
      </ul>
      <p><span class="todo-count">${left} ${left === 1 ? 'item' : 'items'} left</span></p>
      <p id="plugin-answer">${this.answer}</p>
    `;
  }
}

customElements.define('todo-app', TodoApp);
