// The dialogs: the chooser of directories and files, which the program
// serves (a page gets no path from the browser's own file picker), and the
// dialogs that open a package and start a check.

import { element, getJson } from './api.js';

export class Chooser {
  constructor(dialog) {
    this.dialog = dialog;
    this.title = dialog.querySelector('#chooser-title');
    this.path = dialog.querySelector('#chooser-path');
    this.roots = dialog.querySelector('#chooser-roots');
    this.list = dialog.querySelector('#chooser-list');
    this.error = dialog.querySelector('#chooser-error');
    this.files = '';      // '' for directories; 'toc' or 'all' for a file
    this.directory = '';  // the directory listed
    this.resolve = null;
    this.asked = 0;
    this.typed = 0;  // edits of the path field, which an answer must not undo
    this.path.addEventListener('input', () => { this.typed += 1; });
    dialog.querySelector('#chooser-go').addEventListener('click', () => this.list_(this.path.value));
    dialog.querySelector('#chooser-up').addEventListener('click', () => {
      if (this.parent) this.list_(this.parent);
    });
    this.path.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !this.files) {
        event.preventDefault();
        this.list_(this.path.value);
      }
    });
    dialog.querySelector('#chooser-cancel').addEventListener('click', () => this.finish(null));
    dialog.querySelector('#chooser-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const chosen = this.path.value.trim();
      if (chosen) this.finish(chosen);
    });
    dialog.addEventListener('cancel', () => this.finish(null));
  }

  // Asks for a directory (files '') or a file ('toc', 'all'), starting at
  // `start`; the path chosen, or null.
  choose({ title, files = '', start = '', chooseLabel = 'Choose' }) {
    this.title.textContent = title;
    this.files = files;
    this.dialog.querySelector('#chooser-choose').textContent = chooseLabel;
    this.path.value = start;
    this.dialog.showModal();
    this.list_(start);
    return new Promise((resolve) => { this.resolve = resolve; });
  }

  finish(value) {
    if (this.dialog.open) this.dialog.close();
    const resolve = this.resolve;
    this.resolve = null;
    if (resolve) resolve(value);
  }

  async list_(path) {
    this.error.hidden = true;
    const asked = ++this.asked;  // an older answer arriving late is dropped
    const typed = this.typed;
    let answer;
    try {
      answer = await getJson('/api/dirs', { path, files: this.files });
    } catch (error) {
      if (asked !== this.asked) return;
      this.error.textContent = error.message;
      this.error.hidden = false;
      return;
    }
    if (asked !== this.asked) return;
    this.directory = answer.path;
    this.parent = answer.parent;
    if (!this.files && typed === this.typed) this.path.value = answer.path;
    this.roots.replaceChildren(...answer.roots.map((root) => {
      const button = element('button', '', root);
      button.type = 'button';
      button.addEventListener('click', () => this.list_(root));
      return button;
    }));
    const items = [];
    for (const folder of answer.folders) {
      const item = element('li', 'dir', folder.name);
      item.dataset.path = folder.path;
      item.addEventListener('click', () => this.list_(folder.path));
      items.push(item);
    }
    for (const file of answer.files) {
      const item = element('li', 'file', file.name);
      item.dataset.path = file.path;
      item.addEventListener('click', () => {
        for (const other of this.list.children) other.classList.remove('chosen');
        item.classList.add('chosen');
        this.path.value = file.path;
      });
      item.addEventListener('dblclick', () => this.finish(file.path));
      items.push(item);
    }
    if (items.length === 0) items.push(element('li', 'muted', this.files ? '(nothing to choose here)' : '(no folders)'));
    this.list.replaceChildren(...items);
  }
}

// A dialog that names a package (to open, or to compare with): a TOC and,
// when not the one beside it, a DATA. `submit(toc, data)` throws the
// program's message on a failure, which the dialog shows.
export function setUpPackageDialog(dialog, chooser, submit) {
  const field = (name) => dialog.querySelector(`[data-field=${name}]`);
  const toc = field('toc');
  const data = field('data');
  const error = field('error');
  const directoryOf = (path) => path.replace(/[\\/][^\\/]*$/, '');
  dialog.querySelector('[data-browse=toc]').addEventListener('click', async () => {
    const chosen = await chooser.choose({ title: 'Choose the TOC file', files: 'toc', start: directoryOf(toc.value) });
    if (chosen) toc.value = chosen;
    dialog.showModal();
  });
  dialog.querySelector('[data-browse=data]').addEventListener('click', async () => {
    const chosen = await chooser.choose({ title: 'Choose the DATA file', files: 'all', start: directoryOf(data.value || toc.value) });
    if (chosen) data.value = chosen;
    dialog.showModal();
  });
  field('cancel').addEventListener('click', () => dialog.close());
  dialog.querySelector('form').addEventListener('submit', async (event) => {
    event.preventDefault();
    error.hidden = true;
    try {
      await submit(toc.value.trim(), data.value.trim());
      dialog.close();
    } catch (failure) {
      error.textContent = failure.message;
      error.hidden = false;
    }
  });
  return (current) => {
    if (current && !toc.value) toc.value = current;
    error.hidden = true;
    dialog.showModal();
  };
}

// The dialogs that start a check (-IES and a keys file) and save the
// changes (a signing key as well): `start` gets {signatures, keys,
// signing_key}, the fields the dialog has.
export function setUpKeysDialog(dialog, chooser, start) {
  const field = (name) => dialog.querySelector(`[data-field=${name}]`);
  const titles = { keys: 'Choose the keys file', signing_key: 'Choose the signing key (PEM)' };
  for (const [name, title] of Object.entries(titles)) {
    if (!field(name)) continue;
    dialog.querySelector(`[data-browse=${name}]`).addEventListener('click', async () => {
      const chosen = await chooser.choose({ title, files: 'all' });
      if (chosen) field(name).value = chosen;
      dialog.showModal();
    });
  }
  field('cancel').addEventListener('click', () => dialog.close());
  dialog.querySelector('form').addEventListener('submit', (event) => {
    event.preventDefault();
    dialog.close();
    const options = { signatures: field('skip-signatures').checked ? 0 : 1 };
    for (const name of Object.keys(titles)) {
      if (field(name)) options[name] = field(name).value.trim();
    }
    start(options);
  });
  return () => dialog.showModal();
}
