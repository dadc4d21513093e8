import { TodoStore } from './store.js';

const template = document.createElement('template');
template.innerHTML = `
  <input class="new-todo" placeholder="What needs to be done?">
  <ul class="todo-list"></ul>
  <p><span class="todo-count"></span></p>
`;

export class TodoListApp extends HTMLElement {
  #store = new TodoStore('todos-vanilla');

  connectedCallback() {
    this.append(template.content.cloneNode(true));
    this.querySelector('.new-todo').addEventListener('keydown', (event) => {
      const title = event.target.value.trim();
      if (event.key !== 'Enter' || !title) return;
      this.#store.add(title);
      event.target.value = '';
    });
    this.querySelector('.todo-list').addEventListener('change', (event) => {
      if (event.target.matches('.toggle')) this.#store.toggle(Number(event.target.closest('li').dataset.index));
    });
    this.#store.addEventListener('change', () => this.#render());
    this.#render();
  }

  #render() {
    const list = this.querySelector('.todo-list');
    list.replaceChildren(...this.#store.todos.map((todo, index) => {
      const item = document.createElement('li');
      item.dataset.index = String(index);
      item.classList.toggle('completed', todo.completed);
      const toggle = document.createElement('input');
      toggle.type = 'checkbox';
      toggle.className = 'toggle';
      toggle.checked = todo.completed;
      const label = document.createElement('label');
      label.textContent = todo.title;
      item.append(toggle, label);
      return item;
    }));
    const left = this.#store.remaining;
    this.querySelector('.todo-count').textContent = `${left} ${left === 1 ? 'item' : 'items'} left`;
  }
}
