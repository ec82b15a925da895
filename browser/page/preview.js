// The side pane: the facts of the selected record and its preview as
// text, hex, a picture, a sound, or a DDS texture's header and picture
// (decoded by the program alike on every system).

import { element, formatBytes, getBytes, getJson, hex, rawAddress } from './api.js';

const TEXT_BYTES = 1 << 20;
const HEX_STEP = 16 * 1024;

export class Preview {
  constructor({ facts, views, preview }) {
    this.factsPane = facts;
    this.views = views;
    this.pane = preview;
    this.view = 'auto';
    this.current = null;  // the facts of the record shown
    this.serial = 0;      // drops the answers for a record no longer shown
    views.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-view]');
      if (!button || !this.current) return;
      this.view = button.dataset.view;
      for (const other of views.querySelectorAll('button')) {
        other.classList.toggle('chosen', other === button);
      }
      this.render();
    });
  }

  clear(message) {
    this.serial += 1;
    this.current = null;
    this.views.hidden = true;
    this.factsPane.replaceChildren(element('span', 'muted', message || 'Select a record to see it.'));
    this.pane.replaceChildren();
  }

  showFolder(row) {
    this.serial += 1;
    this.current = null;
    this.views.hidden = true;
    this.factsPane.replaceChildren(table([
      ['Folder', row.name],
      ['Records', row.records.toLocaleString()],
      ['Size', `${formatBytes(row.bytes)} (${row.bytes.toLocaleString()} bytes)`],
    ]));
    this.pane.replaceChildren();
  }

  // A record the package lacks: the other package's (compared), or one to
  // be added when the changes are saved. Its facts are those of its row.
  showExtra(row, overlay) {
    this.serial += 1;
    this.current = null;
    this.views.hidden = true;
    const compared = overlay && overlay.kind === 'compare';
    const rows = [
      ['Name', row.path],
      ['Size', `${formatBytes(row.size)} (${row.size.toLocaleString()} bytes)`],
    ];
    if (compared) rows.push(['Offset', `${hex(row.offset, 8)} (${row.offset.toLocaleString()})`]);
    rows.push(['Node', row.node], ['Flag', String(row.flag)]);
    this.factsPane.replaceChildren(table(rows));
    this.pane.replaceChildren(element('p', 'muted', compared
      ? `Added: a record of ${overlay.note} that this package lacks.`
      : 'To be added when the changes are saved.'));
  }

  async showRecord(ordinal) {
    const serial = ++this.serial;
    this.pane.replaceChildren(element('span', 'muted', 'Reading…'));
    let facts;
    try {
      facts = await getJson('/api/facts', { ordinal });
    } catch (error) {
      if (serial === this.serial) this.showError(error.message);
      return;
    }
    if (serial !== this.serial) return;
    this.current = facts;
    const rows = [
      ['Name', facts.name === '' ? '(no name)' : facts.name],
      ['Record', String(facts.ordinal)],
      ['Size', `${formatBytes(facts.size)} (${facts.size.toLocaleString()} bytes)`],
      ['Offset', `${hex(facts.offset, 8)} (${facts.offset.toLocaleString()})`],
      ['Node', facts.node],
      ['Flag', String(facts.flag)],
    ];
    if (facts.raw_name) rows.push(['Raw name', facts.raw_name]);
    if (facts.refusal) rows.push(['Not extracted', facts.refusal]);
    if (facts.kind !== 'none') rows.push(['SHA-256', this.digestButton(facts, serial)]);
    this.factsPane.replaceChildren(table(rows));
    this.views.hidden = facts.kind === 'none';
    await this.render();
  }

  // The SHA-256 on request: the resource is read whole for it.
  digestButton(facts, serial) {
    const cell = element('span', 'digest');
    const button = element('button', 'link', 'Compute');
    button.type = 'button';
    button.id = 'digest-button';
    button.addEventListener('click', async () => {
      button.disabled = true;
      button.textContent = 'Computing…';
      try {
        const answer = await getJson('/api/digest', { ordinal: facts.ordinal });
        if (serial === this.serial) cell.replaceChildren(element('span', 'sha256', answer.sha256));
      } catch (error) {
        if (serial === this.serial) cell.replaceChildren(element('span', 'error', error.message));
      }
    });
    cell.append(button);
    return cell;
  }

  showError(message) {
    this.pane.replaceChildren(element('p', 'error', message));
  }

  async render() {
    const facts = this.current;
    if (!facts) return;
    const serial = this.serial;
    this.pane.replaceChildren();
    if (facts.kind === 'none') {
      this.showError(facts.error);
      return;
    }
    const view = this.view === 'auto' ? facts.kind : this.view;
    try {
      if (view === 'image') await this.image(facts, serial);
      else if (view === 'audio') this.audio(facts);
      else if (view === 'dds') await this.dds(facts, serial);
      else if (view === 'text') await this.text(facts, serial);
      else await this.hexView(facts, serial, 0);
    } catch (error) {
      if (serial === this.serial) this.showError(error.message);
    }
  }

  image(facts, serial) {
    return new Promise((resolve) => {
      const picture = element('img');
      picture.alt = facts.name;
      picture.addEventListener('load', () => {
        enlarge(picture, picture.naturalWidth, picture.naturalHeight);
        resolve();
      });
      picture.addEventListener('error', () => {
        if (serial === this.serial) this.showError('The browser cannot show this picture.');
        resolve();
      });
      picture.src = rawAddress(facts.ordinal);
      this.pane.append(picture);
    });
  }

  audio(facts) {
    const player = element('audio');
    player.controls = true;
    player.preload = 'metadata';
    player.src = rawAddress(facts.ordinal);
    player.addEventListener('error', () => this.showError('The browser cannot play this sound.'));
    this.pane.append(player);
  }

  async dds(facts, serial) {
    const header = await getJson('/api/dds', { ordinal: facts.ordinal });
    if (serial !== this.serial) return;
    const rows = [
      ['Format', header.format],
      ['Size', `${header.width} x ${header.height}`],
      ['Mip levels', String(header.mip_levels)],
    ];
    if (header.depth > 1) rows.push(['Depth', String(header.depth)]);
    if (header.array_size > 1) rows.push(['Array', String(header.array_size)]);
    if (header.cubemap) rows.push(['Cube map', 'yes']);
    const summary = table(rows);
    summary.classList.add('dds-facts');
    this.pane.append(summary);
    if (!header.can_show) {
      this.pane.append(element('p', 'muted', header.cannot_show));
      return;
    }
    const pixels = await getBytes('/api/dds-pixels', { ordinal: facts.ordinal });
    if (serial !== this.serial) return;
    const canvas = element('canvas');
    canvas.width = header.width;
    canvas.height = header.height;
    const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length),
                                header.width, header.height);
    canvas.getContext('2d').putImageData(image, 0, 0);
    canvas.title = 'The first level';
    enlarge(canvas, header.width, header.height);
    this.pane.append(canvas);
  }

  async text(facts, serial) {
    const bytes = await getBytes('/api/bytes', { ordinal: facts.ordinal, offset: 0, length: TEXT_BYTES });
    if (serial !== this.serial) return;
    let text;
    try {
      // A character cut at the end of what was read is not a fault.
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes, { stream: bytes.length < facts.size });
    } catch (ignored) {
      this.pane.append(element('p', 'muted', 'Not UTF-8 text: shown as bytes.'));
      await this.hexView(facts, serial, 0);
      return;
    }
    if (bytes.length < facts.size) {
      this.pane.append(element('p', 'muted', `The first ${formatBytes(bytes.length)} of ${formatBytes(facts.size)}.`));
    }
    this.pane.append(element('pre', 'text', text));
  }

  async hexView(facts, serial, offset) {
    const bytes = await getBytes('/api/bytes', { ordinal: facts.ordinal, offset, length: HEX_STEP });
    if (serial !== this.serial) return;
    let block = this.pane.querySelector('pre.hex');
    if (!block) {
      block = element('pre', 'hex');
      this.pane.append(block);
    }
    block.textContent += hexLines(bytes, offset);
    this.pane.querySelector('button.more')?.remove();
    const end = offset + bytes.length;
    if (end < facts.size) {
      const more = element('button', 'more', `More (${formatBytes(facts.size - end)} left)`);
      more.type = 'button';
      more.addEventListener('click', () => this.hexView(facts, serial, end));
      this.pane.append(more);
    }
  }
}

// A small picture drawn a whole number of times larger, up to 256 pixels.
function enlarge(shown, width, height) {
  const scale = Math.max(1, Math.floor(256 / Math.max(width, height, 1)));
  if (scale > 1) shown.style.width = `${width * scale}px`;
}

function table(rows) {
  const made = element('table');
  for (const [name, value] of rows) {
    const line = element('tr');
    const cell = element('td');
    if (value instanceof Node) cell.append(value);
    else cell.textContent = value;
    line.append(element('th', '', name), cell);
    made.append(line);
  }
  return made;
}

// Lines of 16 bytes: the offset, the bytes in hex, and the printable ones.
export function hexLines(bytes, start) {
  let out = '';
  for (let at = 0; at < bytes.length; at += 16) {
    const line = bytes.subarray(at, at + 16);
    let digits = '';
    let letters = '';
    for (let i = 0; i < 16; i++) {
      if (i < line.length) {
        digits += line[i].toString(16).padStart(2, '0') + (i === 7 ? '  ' : ' ');
        letters += line[i] >= 0x20 && line[i] < 0x7f ? String.fromCharCode(line[i]) : '.';
      } else {
        digits += i === 7 ? '    ' : '   ';
      }
    }
    out += `${(start + at).toString(16).padStart(8, '0')}  ${digits} ${letters}\n`;
  }
  return out;
}
