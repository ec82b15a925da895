// Requests to the program: JSON answers, forms for what changes something,
// and every failure as an Error holding the message the program gave
// (the library's own, where it comes from the library).

async function failure(response) {
  if (response.status === 403) {
    return new Error('The program refused the request: this page is no longer its session. ' +
                     'Start the program again for a new address.');
  }
  try {
    const answer = await response.json();
    if (answer && answer.error) return new Error(answer.error);
  } catch (ignored) {
    // not JSON
  }
  return new Error(`The program answered ${response.status} ${response.statusText}.`);
}

async function send(path, init) {
  let response;
  try {
    response = await fetch(path, init);
  } catch (ignored) {
    throw new Error('The program cannot be reached: it may have ended.');
  }
  if (!response.ok) throw await failure(response);
  return response;
}

function query(params) {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params || {})) {
    for (const one of Array.isArray(value) ? value : [value]) search.append(key, String(one));
  }
  return search;
}

export async function getJson(path, params) {
  const search = query(params).toString();
  return (await send(search ? `${path}?${search}` : path)).json();
}

export async function getBytes(path, params) {
  return new Uint8Array(await (await send(`${path}?${query(params)}`)).arrayBuffer());
}

// A POST of a form; arrays give a field for each element.
export async function post(path, params) {
  const response = await send(path, { method: 'POST', body: query(params) });
  return response.json();
}

// The address of a resource's bytes, for an <img> or <audio>.
export function rawAddress(ordinal) {
  return `/api/raw?ordinal=${ordinal}`;
}

export function formatBytes(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]}`;
}

export function hex(value, digits) {
  return '0x' + value.toString(16).padStart(digits, '0');
}

// An element with a class and text: the page writes text only as text.
export function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}
