import { h, text, app } from './vendor/hyperapp.js';

const STORAGE_KEY = 'todos-hyperapp';

// Effects: the state is stored after every change, and the device's answer
// comes back as an action.
const store = (dispatch, todos) => localStorage.setItem(STORAGE_KEY, JSON.stringify(todos));
const withStored = (state) => [state, [store, state.todos]];

const askDevice = (dispatch) => {
  document.addEventListener('deviceready', () => {
    hybrid.require('hybrid/exec').exec((info) => dispatch(Answered, 'Device: ' + info.model),
      (error) => dispatch(Answered, 'Device failed: ' + error), 'Device', 'getDeviceInfo', []);
  });
};

const Answered = (state, answer) => ({ ...state, answer });

const AddOnEnter = (state, event) => {
  const title = event.target.value.trim();
  if (event.key !== 'Enter' || !title) return state;
  event.target.value = '';
  return withStored({ ...state, todos: [...state.todos, { title, completed: false }] });
};

const Toggle = (state, index) => withStored({
  ...state,
  todos: state.todos.map((todo, at) => (at === index ? { ...todo, completed: !todo.completed } : todo)),
});

const view = (state) => {
  const left = state.todos.filter((todo) => !todo.completed).length;
  return h('main', { id: 'app' }, [
    h('h1', {}, text('todos')),
    h('input', { class: 'new-todo', placeholder: 'What needs to be done?', onkeyup: AddOnEnter }),
    h('ul', { class: 'todo-list' }, state.todos.map((todo, index) =>
      h('li', { class: { completed: todo.completed } }, [
        h('input', { class: 'toggle', type: 'checkbox', checked: todo.completed, onclick: [Toggle, index] }),
        h('label', {}, text(todo.title)),
      ]))),
    h('p', {}, h('span', { class: 'todo-count' }, text(`${left} ${left === 1 ? 'item' : 'items'} left`))),
    h('p', { id: 'plugin-answer' }, text(state.answer)),
  ]);
};

app({
  init: [{ todos: JSON.parse(localStorage.getItem(STORAGE_KEY) || '[]'), answer: 'No answer yet' }, [askDevice]],
  view,
  node: document.getElementById('app'),
});
