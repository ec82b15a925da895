// The tree: a list of rows of which only those in view exist, drawn from
// pages of rows that the program sends as they come into view, so that a
// package of a million records opens and scrolls at once. Folders open and
// close on the program's side; the page keeps the selection.

import { element, formatBytes, getJson, hex, post } from './api.js';

const PAGE_ROWS = 100;
// The program's marks (Mark in package_view.h), by number.
const MARKS = ['', 'defect', 'changed', 'attributes', 'removed', 'added', 'replacing', 'removing', 'adding'];
const MARK_TITLES = ['', 'The check found a defect in it or in its chunk',
  'Changed: its bytes differ in the other package',
  'Attributes: the same bytes, another node or flag in the other package',
  'Removed: the other package lacks it', 'Added: a record of the other package alone',
  'Replaced by a file when saved', 'Removed when saved', 'Added when saved'];
// Browsers cap an element's height; a taller list scrolls in proportion.
const MAX_SPACE = 15_000_000;

export class Tree {
  constructor(container, { onSelect, onError, onDelete }) {
    this.container = container;
    this.space = container.querySelector('#tree-space');
    this.rowsLayer = container.querySelector('#tree-rows');
    this.onSelect = onSelect;
    this.onError = onError;
    this.onDelete = onDelete;
    this.rowHeight = 22;
    this.total = 0;
    this.generation = -1;
    this.treeSerial = -1;
    this.pages = new Map();      // page index -> rows
    this.pending = new Set();    // page indexes asked for
    this.selected = new Set();   // "f<folder>" and "r<ordinal>"
    this.cursor = -1;            // the row the keys move
    this.drawQueued = false;
    container.addEventListener('scroll', () => this.queueDraw());
    window.addEventListener('resize', () => this.queueDraw());
    this.rowsLayer.addEventListener('click', (event) => this.clicked(event));
    this.rowsLayer.addEventListener('dblclick', (event) => this.doubleClicked(event));
    container.addEventListener('keydown', (event) => this.key(event));
  }

  // The counts of an answer of the program; a new generation drops the
  // pages held, a new tree the selection as well.
  update(counts) {
    if (counts.tree !== this.treeSerial) {
      this.treeSerial = counts.tree;
      this.selected.clear();
      this.cursor = -1;
      this.container.scrollTop = 0;
    }
    if (counts.generation !== this.generation) {
      this.generation = counts.generation;
      this.pages.clear();
      this.pending.clear();
    }
    this.total = counts.total;
    const height = Math.min(this.total * this.rowHeight, MAX_SPACE);
    this.space.style.height = `${height}px`;
    this.queueDraw();
  }

  // The first row in view and how far it is scrolled up.
  topRow() {
    const view = this.container.clientHeight;
    const full = this.total * this.rowHeight;
    if (full <= MAX_SPACE) {
      const top = this.container.scrollTop;
      return { row: Math.floor(top / this.rowHeight), shift: top % this.rowHeight };
    }
    const range = MAX_SPACE - view;
    const fraction = range > 0 ? this.container.scrollTop / range : 0;
    const visible = Math.floor(view / this.rowHeight);
    return { row: Math.round(fraction * Math.max(0, this.total - visible)), shift: 0 };
  }

  scrollToRow(row) {
    const view = this.container.clientHeight;
    const full = this.total * this.rowHeight;
    const visible = Math.max(1, Math.floor(view / this.rowHeight));
    const target = Math.max(0, row - Math.floor(visible / 2));
    if (full <= MAX_SPACE) {
      this.container.scrollTop = target * this.rowHeight;
    } else {
      const range = MAX_SPACE - view;
      this.container.scrollTop = (target / Math.max(1, this.total - visible)) * range;
    }
    this.queueDraw();
  }

  queueDraw() {
    if (this.drawQueued) return;
    this.drawQueued = true;
    requestAnimationFrame(() => {
      this.drawQueued = false;
      this.draw();
    });
  }

  rowAt(index) {
    const page = this.pages.get(Math.floor(index / PAGE_ROWS));
    return page ? page[index % PAGE_ROWS] : undefined;
  }

  fetchPage(page) {
    if (this.pending.has(page)) return;
    this.pending.add(page);
    const generation = this.generation;
    getJson('/api/rows', { first: page * PAGE_ROWS, count: PAGE_ROWS }).then((answer) => {
      if (generation !== this.generation) return;
      this.pending.delete(page);
      if (answer.generation !== this.generation) {
        this.update(answer);  // the tree changed meanwhile
        return;
      }
      this.pages.set(page, answer.rows);
      this.queueDraw();
    }, (error) => {
      this.pending.delete(page);
      this.onError(error);
    });
  }

  draw() {
    const count = Math.ceil(this.container.clientHeight / this.rowHeight) + 1;
    const top = this.topRow();
    // A list that just got shorter may be scrolled past its end until the
    // browser catches up.
    const first = Math.max(0, Math.min(top.row, this.total - count + 1));
    const shift = first === top.row ? top.shift : 0;
    const last = Math.min(this.total, first + count);
    const layerTop = this.container.scrollTop - shift;
    this.rowsLayer.style.transform = `translateY(${layerTop}px)`;
    const made = [];
    let complete = true;
    for (let i = first; i < last; i++) {
      const data = this.rowAt(i);
      if (!data) {
        complete = false;
        this.fetchPage(Math.floor(i / PAGE_ROWS));
      }
      made.push(this.makeRow(i, data, (i - first) * this.rowHeight));
    }
    this.rowsLayer.replaceChildren(...made);
    // For tests and the benchmark: what is drawn, and whether all of it is.
    this.container.dataset.first = String(first);
    this.container.dataset.generation = String(this.generation);
    this.container.dataset.complete = complete ? '1' : '0';
    this.draws = (this.draws || 0) + 1;
    this.container.dataset.draws = String(this.draws);
  }

  makeRow(index, data, top) {
    const row = element('div', 'row');
    row.style.top = `${top}px`;
    row.dataset.index = String(index);
    if (index === this.cursor) row.classList.add('cursor');
    const name = element('span', 'name');
    const size = element('span', 'size');
    const offset = element('span', 'offset');
    const node = element('span', 'node');
    const flag = element('span', 'flag');
    row.append(name, size, offset, node, flag);
    if (!data) {
      row.classList.add('loading');
      name.textContent = '…';
      return row;
    }
    name.style.paddingLeft = `${4 + data.depth * 16}px`;
    const twisty = element('span', 'twisty');
    const label = element('span', 'label');
    name.append(twisty, label);
    if (data.folder !== undefined) {
      row.classList.add('folder');
      row.dataset.key = `f${data.folder}`;
      row.dataset.folder = String(data.folder);
      row.dataset.open = data.open ? '1' : '0';
      twisty.textContent = data.open ? '▾' : '▸';
      label.textContent = data.name;
      size.textContent = formatBytes(data.bytes);
      size.title = `${data.bytes.toLocaleString()} bytes`;
      offset.textContent = `${data.records.toLocaleString()} rec.`;
      offset.title = `${data.records.toLocaleString()} records`;
      if (data.marked > 0) {
        row.classList.add('marked');
        row.title = `${data.marked.toLocaleString()} of its records have defects`;
      }
    } else {
      row.classList.add('record');
      if (data.extra !== undefined) {
        // A record the package lacks: the other package's, or one to be added.
        row.classList.add('extra');
        row.dataset.key = `x${data.extra}`;
        row.dataset.extra = String(data.extra);
      } else {
        row.dataset.key = `r${data.ordinal}`;
        row.dataset.ordinal = String(data.ordinal);
      }
      if (data.name === '') {
        label.textContent = '(no name)';
        label.classList.add('unnamed');
      } else {
        label.textContent = data.name;
      }
      label.title = data.path;
      size.textContent = formatBytes(data.size);
      size.title = `${data.size.toLocaleString()} bytes`;
      offset.textContent = hex(data.offset, 8);
      node.textContent = data.node.replace(/^0x0{0,12}/, '0x');
      node.title = data.node;
      flag.textContent = String(data.flag);
      if (data.refusal) row.classList.add('refused');
      if (data.mark) {
        row.classList.add('marked', `mark-${MARKS[data.mark]}`);
        row.title = MARK_TITLES[data.mark];
      }
    }
    if (this.selected.has(row.dataset.key) || this.selected.has('f0')) row.classList.add('chosen');
    return row;
  }

  clicked(event) {
    const row = event.target.closest('.row');
    if (!row || !row.dataset.key) return;
    this.container.focus({ preventScroll: true });
    const index = Number(row.dataset.index);
    if (event.target.classList.contains('twisty') && row.dataset.folder) {
      this.toggle(Number(row.dataset.folder), row.dataset.open !== '1');
      return;
    }
    if (event.ctrlKey || event.metaKey) {
      this.selected.delete('f0');
      if (this.selected.has(row.dataset.key)) this.selected.delete(row.dataset.key);
      else this.selected.add(row.dataset.key);
    } else {
      this.selected.clear();
      this.selected.add(row.dataset.key);
    }
    this.cursor = index;
    this.queueDraw();
    this.onSelect(this.rowAt(index));
  }

  doubleClicked(event) {
    const row = event.target.closest('.row');
    if (row && row.dataset.folder && !event.target.classList.contains('twisty')) {
      this.toggle(Number(row.dataset.folder), row.dataset.open !== '1');
    }
  }

  key(event) {
    if (this.total === 0) return;
    const data = this.cursor >= 0 ? this.rowAt(this.cursor) : undefined;
    let next = this.cursor;
    if (event.key === 'ArrowDown') next = Math.min(this.total - 1, this.cursor + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, this.cursor - 1);
    else if (event.key === 'PageDown') next = Math.min(this.total - 1, this.cursor + 20);
    else if (event.key === 'PageUp') next = Math.max(0, this.cursor - 20);
    else if ((event.key === 'ArrowRight' || event.key === 'ArrowLeft' || event.key === 'Enter') &&
             data && data.folder !== undefined) {
      const open = event.key === 'Enter' ? !data.open : event.key === 'ArrowRight';
      if (open !== data.open) this.toggle(data.folder, open);
      event.preventDefault();
      return;
    } else if (event.key === 'Delete' && this.onDelete) {
      this.onDelete();
      event.preventDefault();
      return;
    } else if (event.key === 'a' && (event.ctrlKey || event.metaKey)) {
      this.selectTopLevel();
      event.preventDefault();
      return;
    } else {
      return;
    }
    event.preventDefault();
    this.selectIndex(next);
  }

  // Selects the row at `index`, once its page is here.
  selectIndex(index) {
    this.cursor = index;
    const { row: first } = this.topRow();
    const visible = Math.floor(this.container.clientHeight / this.rowHeight);
    if (index < first || index >= first + visible) this.scrollToRow(index);
    const data = this.rowAt(index);
    if (!data) {
      this.fetchPage(Math.floor(index / PAGE_ROWS));
      this.queueDraw();
      return;
    }
    this.selected.clear();
    this.selected.add(data.folder !== undefined ? `f${data.folder}`
      : data.extra !== undefined ? `x${data.extra}` : `r${data.ordinal}`);
    this.queueDraw();
    this.onSelect(data);
  }

  // Everything shown: the root folder (0), which holds every row.
  selectTopLevel() {
    this.selected.clear();
    this.selected.add('f0');
    this.queueDraw();
    this.onSelect(null);
  }

  async toggle(folder, open) {
    try {
      this.update(await post('/api/toggle', { folder, open: open ? 1 : 0 }));
    } catch (error) {
      this.onError(error);
    }
  }

  // Opens the folders above the record {ordinal} or the extra {extra},
  // scrolls to it and selects it.
  async reveal(target) {
    const answer = await post('/api/reveal', target);
    this.update(answer);
    this.selected.clear();
    this.selected.add(target.extra !== undefined ? `x${target.extra}` : `r${target.ordinal}`);
    this.cursor = answer.row;
    this.scrollToRow(answer.row);
    return answer;
  }

  // Where a file dropped at `event` goes: onto the record or the record to
  // be added under it, or into the folder under it, else the root; and the
  // row to highlight.
  dropTarget(event) {
    const row = event.target.closest ? event.target.closest('#tree-rows .row') : null;
    const tree = this.treeSerial;
    if (row && row.dataset.ordinal) return { row, target: { tree, ordinal: Number(row.dataset.ordinal) } };
    if (row && row.dataset.extra) return { row, target: { tree, extra: Number(row.dataset.extra) } };
    if (row && row.dataset.folder) return { row, target: { tree, folder: Number(row.dataset.folder) } };
    return { row: null, target: { tree, folder: 0 } };
  }

  // The selection as the program takes it for an extraction or a removal.
  selection() {
    const folders = [];
    const ordinals = [];
    const extras = [];
    for (const key of this.selected) {
      if (key[0] === 'f') folders.push(Number(key.slice(1)));
      else if (key[0] === 'r') ordinals.push(Number(key.slice(1)));
      else if (key[0] === 'x') extras.push(Number(key.slice(1)));
    }
    return { tree: this.treeSerial, folder: folders, ordinal: ordinals, extra: extras };
  }
}
