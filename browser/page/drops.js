// Files dropped onto the page: each with its path below what was dropped
// (a dropped directory's files by their paths in it), and sent to the
// program as the bytes of a request of its own, which it writes to a
// temporary file as they come (the page gets no path from the browser).

// The files of `transfer` as {file, path}; directories walked where the
// browser gives their entries.
export async function droppedFiles(transfer) {
  const entries = [];
  for (const item of transfer.items || []) {
    const entry = item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry) entries.push(entry);
  }
  if (entries.length === 0 || entries.every((entry) => entry.isFile)) {
    return Array.from(transfer.files, (file) => ({ file, path: file.name }));
  }
  const found = [];
  const walk = async (entry, path) => {
    if (entry.isFile) {
      found.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), path });
      return;
    }
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await walk(child, `${path}/${child.name}`);
    }
  };
  for (const entry of entries) await walk(entry, entry.name);
  return found;
}

// Sends `dropped` for `target` ({tree, ordinal} onto a record, {tree,
// extra} onto a record to be added, {tree, folder} into a folder); the
// program's answer, or an Error with its message.
export async function sendFile(target, dropped) {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(target)) search.append(key, String(value));
  search.append('path', dropped.path);
  let response;
  try {
    response = await fetch(`/api/edit/file?${search}`, { method: 'POST', body: dropped.file });
  } catch (ignored) {
    throw new Error(`${dropped.path} could not be sent to the program: it may have ended.`);
  }
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(answer.error || `The program answered ${response.status}.`);
  return answer;
}
