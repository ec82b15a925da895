// The page of Morvale-TOC-DATA-Browser: the package's tree beside the
// preview of what is selected, search by the selection patterns of -O, the
// check and extraction, and a note of every failure with the program's
// (the library's) message. Nothing here is fetched from anywhere but the
// program, and nothing is drawn from its answers but as text.

import { element, formatBytes, getJson, post } from './api.js';
import { Chooser, setUpKeysDialog, setUpPackageDialog } from './dialogs.js';
import { droppedFiles, sendFile } from './drops.js';
import { Jobs } from './jobs.js';
import { Preview } from './preview.js';
import { Tree } from './tree.js';

const $ = (selector) => document.querySelector(selector);
let state = null;

function showNotice(text) {
  const notice = $('#notice');
  notice.textContent = text;
  notice.hidden = !text;
}

function showError(error) {
  showNotice(error.message || String(error));
}

const preview = new Preview({ facts: $('#facts'), views: $('#views'), preview: $('#preview') });
const tree = new Tree($('#tree'), {
  onSelect: (row) => {
    if (!row) {
      preview.clear(`All ${state ? state.matched.toLocaleString() : ''} records shown are selected.`);
    } else if (row.folder !== undefined) {
      preview.showFolder(row);
    } else if (row.extra !== undefined) {
      preview.showExtra(row, state?.overlay);
    } else {
      preview.showRecord(row.ordinal);
    }
    updateButtons();
  },
  onError: showError,
  onDelete: () => removeSelected(),
});
const chooser = new Chooser($('#chooser'));
const jobs = new Jobs($('#job'), {
  onFinished: () => refresh().then(updateButtons),
  onReveal: (ordinal) => reveal(ordinal),
  onError: showError,
});

// Shows the record {ordinal}, or the extra {extra}, in the tree and the preview.
async function reveal(target) {
  try {
    const answer = await tree.reveal(target);
    if (answer.search_cleared) $('#search').value = '';
    await refresh();
    if (target.extra === undefined) {
      preview.showRecord(target.ordinal);
    } else {
      const rows = await getJson('/api/rows', { first: answer.row, count: 1 });
      if (rows.rows.length > 0) preview.showExtra(rows.rows[0], state.overlay);
    }
  } catch (error) {
    showError(error);
  }
}

function updateButtons() {
  const open = Boolean(state && state.package);
  const busy = jobs.running;
  const editing = open && state.overlay.kind === 'edits';
  $('#check-button').disabled = !open || busy || editing;
  $('#compare-button').disabled = !open || busy || editing || !state.package.has_data;
  $('#remove-button').disabled = !open || busy || !state.package.has_data || tree.selected.size === 0;
  $('#remove-matching').hidden = !open || !state.package.has_data || state.patterns.length === 0;
  $('#save-button').disabled = busy;
  $('#discard-button').disabled = busy;
  $('#extract-all').disabled = !open || busy || !state.package.has_data;
  $('#extract-selected').disabled = !open || busy || !state.package.has_data || tree.selected.size === 0;
  $('#open-button').disabled = busy || editing;
}

function showCount(matched, searched) {
  const records = state?.package?.records ?? 0;
  $('#search-count').textContent = searched
    ? `${matched.toLocaleString()} of ${records.toLocaleString()} records match`
    : `${records.toLocaleString()} records`;
}

// Takes the program's state: the package, what it said, and the tree's counts.
async function refresh() {
  state = await getJson('/api/state');
  const name = $('#package-name');
  if (state.package) {
    const p = state.package;
    name.textContent = p.toc;
    name.title = `${p.toc}\n${p.has_data ? p.data : 'no DATA'}\n${p.records.toLocaleString()} records, ` +
                 `TOC ${formatBytes(p.toc_size)}${p.has_data ? `, DATA ${formatBytes(p.data_size)}` : ''}`;
    document.title = `${p.toc.replace(/^.*[\\/]/, '')} - Morvale-TOC-DATA-Browser`;
    const notes = [...p.walk_messages, state.note].filter(Boolean).map((line) => line.trimEnd());
    showNotice(notes.join('\n'));
    showCount(state.matched, state.patterns.length > 0);
  } else {
    name.textContent = 'No package';
    showNotice(state.error ? state.error.trimEnd() : '');
    $('#search-count').textContent = '';
  }
  const overlay = state.overlay;
  $('#overlay-note').hidden = overlay.kind !== 'compare';
  $('#overlay-text').textContent = overlay.kind === 'compare' ? `Compared with ${overlay.note}` : '';
  $('#overlay-text').title = overlay.note;
  $('#changes').hidden = overlay.kind !== 'edits';
  $('#changes-count').textContent = overlay.kind === 'edits' ? overlay.note : '';
  tree.update(state);
  updateButtons();
  return state;
}

// The patterns of the search field: separated by spaces, as on a command line.
function patterns() {
  return $('#search').value.split(/\s+/).filter(Boolean);
}

$('#search-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  try {
    const searched = patterns();
    const answer = await post('/api/search', { pattern: searched });
    showCount(answer.matched, searched.length > 0);
    tree.update(answer);
    preview.clear();
    await refresh();
  } catch (error) {
    showError(error);
  }
});
$('#search-clear').addEventListener('click', async () => {
  $('#search').value = '';
  try {
    tree.update(await post('/api/search', {}));
    await refresh();
  } catch (error) {
    showError(error);
  }
});

const openDialog = setUpPackageDialog($('#opener'), chooser, async (toc, data) => {
  await post('/api/open', { toc, data });
  $('#search').value = '';
  preview.clear();
  $('#job').hidden = true;
  await refresh();
  tree.scrollToRow(0);
});
$('#open-button').addEventListener('click', () => openDialog(state?.package?.toc));

const checkDialog = setUpKeysDialog($('#checker'), chooser, async (options) => {
  try {
    await jobs.start('/api/check', options, 'Checking the package…');
  } catch (error) {
    showError(error);
  }
  updateButtons();
});
$('#check-button').addEventListener('click', () => checkDialog());

const compareDialog = setUpPackageDialog($('#comparer'), chooser, async (toc, data) => {
  await jobs.start('/api/compare', { toc, data }, 'Comparing the packages…');
  updateButtons();
});
$('#compare-button').addEventListener('click', () => compareDialog());
$('#overlay-clear').addEventListener('click', async () => {
  try {
    await post('/api/compare/clear');
    preview.clear();
    await refresh();
  } catch (error) {
    showError(error);
  }
});

// Files dropped onto the tree: onto a record, its new bytes; into a folder
// (or the empty space, the root), records to be added, a dropped
// directory's files below it by their paths. Each goes to the program as
// the body of a request of its own; the tree then shows the change.
let dropRow = null;
function markDrop(row) {
  if (dropRow === row) return;
  dropRow?.classList.remove('drop-target');
  dropRow = row;
  dropRow?.classList.add('drop-target');
  $('#tree').classList.toggle('drop-target', row === null);
}
$('#tree').addEventListener('dragover', (event) => {
  if (!state?.package?.has_data || jobs.running || !event.dataTransfer.types.includes('Files')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  markDrop(tree.dropTarget(event).row);
});
$('#tree').addEventListener('dragleave', (event) => {
  if (!$('#tree').contains(event.relatedTarget)) {
    markDrop(undefined);
    $('#tree').classList.remove('drop-target');
  }
});
$('#tree').addEventListener('drop', async (event) => {
  event.preventDefault();
  const { target } = tree.dropTarget(event);
  markDrop(undefined);
  $('#tree').classList.remove('drop-target');
  try {
    const files = await droppedFiles(event.dataTransfer);
    if (files.length === 0) return;
    if ((target.ordinal !== undefined || target.extra !== undefined) && files.length > 1) {
      throw new Error('Drop one file onto a record to give it new bytes, or drop files into a folder to add them.');
    }
    let last = null;
    for (let i = 0; i < files.length; i++) {
      showNotice(`Receiving ${i + 1} of ${files.length}: ${files[i].path}…`);
      last = await sendFile(target, files[i]);
    }
    showNotice('');
    await refresh();
    if (last) await reveal(last.extra !== null ? { extra: last.extra } : target);
  } catch (error) {
    await refresh().catch(() => {});
    showError(error);
  }
});

async function removeSelected() {
  if ($('#remove-button').disabled) return;
  try {
    await post('/api/edit/remove', tree.selection());
    await refresh();
  } catch (error) {
    showError(error);
  }
}
$('#remove-button').addEventListener('click', removeSelected);
$('#remove-matching').addEventListener('click', async () => {
  try {
    await post('/api/edit/remove-matching', { pattern: state.patterns });
    $('#search').value = '';
    await refresh();
  } catch (error) {
    showError(error);
  }
});
$('#discard-button').addEventListener('click', async () => {
  try {
    await post('/api/edit/discard');
    preview.clear();
    await refresh();
  } catch (error) {
    showError(error);
  }
});
const saveDialog = setUpKeysDialog($('#saver'), chooser, async (options) => {
  try {
    await jobs.start('/api/save', options, 'Saving the changes…');
  } catch (error) {
    showError(error);
  }
  updateButtons();
});
$('#save-button').addEventListener('click', () => saveDialog());

async function extract(scope) {
  const count = scope === 'all' ? 'the whole package' : 'the selection';
  const start = state.package.toc.replace(/[\\/][^\\/]*$/, '') || '';
  const directory = await chooser.choose({ title: `Extract ${count} into…`, start, chooseLabel: 'Extract here' });
  if (!directory) return;
  const params = scope === 'all' ? { scope: 'all', directory } : { scope: 'selection', directory, ...tree.selection() };
  try {
    await jobs.start('/api/extract', params, `Extracting ${count}…`);
  } catch (error) {
    showError(error);
  }
  updateButtons();
}
$('#extract-all').addEventListener('click', () => extract('all'));
$('#extract-selected').addEventListener('click', () => extract('selection'));

// The program ends a while after the page has gone: it hears from the page
// every few seconds while it is open, and a goodbye when it closes.
setInterval(() => post('/api/ping').catch(() => {}), 2000);
window.addEventListener('pagehide', () => navigator.sendBeacon('/api/bye'));
// Changes not saved are lost with the program: the browser asks first.
window.addEventListener('beforeunload', (event) => {
  if (state?.overlay?.kind === 'edits') event.preventDefault();
});

refresh().then((first) => {
  if (!first.package) openDialog();
  $('#tree').focus();
}, showError);
