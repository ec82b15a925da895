// The bottom pane: a check, extraction or comparison under way, with its
// progress and a stop button, then its result: the defects or the changes,
// each linked to its record, or the files written, with every message of
// the library.

import { element, formatBytes, getJson, post } from './api.js';

export class Jobs {
  constructor(pane, { onFinished, onReveal, onError }) {
    this.pane = pane;
    this.title = pane.querySelector('#job-title');
    this.progress = pane.querySelector('#job-progress');
    this.figures = pane.querySelector('#job-figures');
    this.result = pane.querySelector('#job-result');
    this.stopButton = pane.querySelector('#job-stop');
    this.onFinished = onFinished;
    this.onReveal = onReveal;
    this.onError = onError;
    this.timer = 0;
    this.running = false;
    this.stopButton.addEventListener('click', () => post('/api/job/stop').catch(onError));
    pane.querySelector('#job-close').addEventListener('click', () => { pane.hidden = true; });
  }

  async start(path, params, title) {
    await post(path, params);
    this.title.textContent = title;
    this.result.replaceChildren();
    this.progress.value = 0;
    this.progress.removeAttribute('value');
    this.figures.textContent = '';
    this.pane.hidden = false;
    this.running = true;
    this.stopButton.disabled = false;
    this.poll();
  }

  poll() {
    clearTimeout(this.timer);
    getJson('/api/job').then((status) => this.show(status), (error) => {
      this.running = false;
      this.onError(error);
    });
  }

  show(status) {
    const total = status.bytes_total || status.records_total;
    const done = status.bytes_total ? status.bytes_done : status.records_done;
    if (total > 0) {
      this.progress.max = total;
      this.progress.value = done;
    }
    const parts = [];
    if (status.activity) parts.push(status.activity);
    if (status.records_total) parts.push(`${status.records_done.toLocaleString()} of ${status.records_total.toLocaleString()}`);
    if (status.bytes_total) parts.push(`${formatBytes(status.bytes_done)} of ${formatBytes(status.bytes_total)}`);
    this.figures.textContent = parts.join(' · ');
    if (status.running) {
      this.timer = setTimeout(() => this.poll(), 200);
      return;
    }
    this.running = false;
    this.stopButton.disabled = true;
    if (total > 0 && !status.result?.error) this.progress.value = done;
    if (total === 0) this.progress.value = this.progress.max;  // one without figures, ended
    if (status.result) this.showResult(status.kind, status.result);
    this.onFinished(status.kind);
  }

  showResult(kind, result) {
    const parts = [];
    if (kind === 'check') {
      const count = result.defects.length;
      if (result.outcome === 'valid') {
        this.title.textContent = 'Checked: the package is valid.';
      } else if (result.error) {
        this.title.textContent = 'The check was stopped.';
      } else {
        this.title.textContent = result.outcome === 'invalid'
          ? `Checked: ${count} defect${count === 1 ? '' : 's'}.`
          : `The check could not go on: ${count} defect${count === 1 ? '' : 's'} so far.`;
      }
      if (result.error) parts.push(element('p', 'error', result.error));
      const list = element('ul', 'defects');
      for (const defect of result.defects.slice(0, 2000)) {
        const item = element('li');
        item.append(element('span', 'message', defect.message.trimEnd()));
        if (defect.link) {
          const link = element('button', 'link',
            defect.record ? `record ${defect.record}` : `first record in chunk ${defect.chunk}`);
          link.type = 'button';
          link.dataset.ordinal = String(defect.link);
          link.addEventListener('click', () => this.onReveal({ ordinal: defect.link }));
          item.append(link);
        }
        list.append(item);
      }
      if (result.defects.length > 2000) {
        list.append(element('li', 'muted', `and ${(result.defects.length - 2000).toLocaleString()} more`));
      }
      if (count > 0) parts.push(list);
    } else if (kind === 'save') {
      this.title.textContent = result.ok
        ? `Saved: ${result.written.toLocaleString()} records written (${result.replaced} replaced, ${result.added} added, ${result.removed} removed).`
        : 'The package was not changed.';
      if (result.error) parts.push(element('p', 'error', result.error.trimEnd()));
      const messages = [...result.defects, ...result.messages];
      if (messages.length > 0) {
        const list = element('ul', 'messages');
        for (const message of messages.slice(0, 2000)) list.append(element('li', 'message', message.trimEnd()));
        parts.push(list);
      }
    } else if (kind === 'compare') {
      if (result.error) {
        this.title.textContent = 'The comparison failed.';
        parts.push(element('p', 'error', result.error.trimEnd()));
      } else {
        this.title.textContent = result.count === 0
          ? `Compared with ${result.other}: the same.`
          : `Compared with ${result.other}: ${result.count.toLocaleString()} change${result.count === 1 ? '' : 's'}.`;
      }
      const list = element('ul', 'changes');
      for (const change of result.changes) {
        const item = element('li');
        item.append(element('span', 'change-kind', change.kind));
        const link = element('button', 'link', change.name);
        link.type = 'button';
        const target = change.ordinal !== null ? { ordinal: change.ordinal } : { extra: change.extra };
        link.addEventListener('click', () => this.onReveal(target));
        item.append(link);
        list.append(item);
      }
      if (result.count > result.changes.length) {
        list.append(element('li', 'muted', `and ${(result.count - result.changes.length).toLocaleString()} more, marked in the tree`));
      }
      if (result.changes.length > 0) parts.push(list);
      for (const message of result.messages) parts.push(element('p', 'message', message.trimEnd()));
    } else {
      this.title.textContent = result.ok
        ? `Extracted: ${result.files_written.toLocaleString()} file${result.files_written === 1 ? '' : 's'} into ${result.directory}.`
        : `The extraction failed after ${result.files_written.toLocaleString()} file${result.files_written === 1 ? '' : 's'}.`;
      if (result.error) parts.push(element('p', 'error', result.error.trimEnd()));
      if (result.messages.length > 0) {
        const list = element('ul', 'messages');
        for (const message of result.messages.slice(0, 2000)) list.append(element('li', 'message', message.trimEnd()));
        parts.push(list);
      }
    }
    this.result.replaceChildren(...parts);
  }
}
