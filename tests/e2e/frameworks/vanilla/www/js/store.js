// The list of todos, kept in localStorage; listeners hear every change.
export class TodoStore extends EventTarget {
  #key;
  #todos;

  constructor(key) {
    super();
    this.#key = key;
    this.#todos = JSON.parse(localStorage.getItem(key) || '[]');
  }

  get todos() { return this.#todos; }
  get remaining() { return this.#todos.filter((todo) => !todo.completed).length; }

  add(title) {
    this.#todos.push({ title, completed: false });
    this.#changed();
  }

  toggle(index) {
    this.#todos[index].completed = !this.#todos[index].completed;
    this.#changed();
  }

  #changed() {
    localStorage.setItem(this.#key, JSON.stringify(this.#todos));
    this.dispatchEvent(new Event('change'));
  }
}
