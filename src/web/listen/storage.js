// What the listening part remembers in the browser: in IndexedDB the user's
// SoundFont (its name and bytes, never sent anywhere) and the sound last
// chosen; in localStorage, written at once, the settings that must hold
// even when the page is left right after they change (Loop). Where the
// browser keeps no storage, nothing is remembered.
const DATABASE = 'swaygen-listen';
const STORE = 'settings';
const NOW_PREFIX = 'swaygen-listen-';

function open() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// The request's result once its transaction has completed; an error where
// the request or the transaction fails or is aborted (a large value the
// browser will not keep aborts the transaction, with no event at the
// request).
async function transaction(mode, work) {
  const database = await open();
  try {
    return await new Promise((resolve, reject) => {
      const done = database.transaction(STORE, mode);
      const request = work(done.objectStore(STORE));
      done.oncomplete = () => resolve(request.result);
      done.onabort = () => reject(done.error ?? new DOMException('aborted', 'AbortError'));
      done.onerror = () => reject(done.error);
    });
  } finally {
    database.close();
  }
}

export async function remembered(key) {
  try {
    return await transaction('readonly', (store) => store.get(key));
  } catch {
    return undefined;
  }
}

// Whether the value was kept; if not, the choice holds for this visit only.
export async function remember(key, value) {
  try {
    await transaction('readwrite', (store) => store.put(value, key));
    return true;
  } catch {
    return false;
  }
}

export function rememberedNow(key) {
  try {
    const kept = localStorage.getItem(NOW_PREFIX + key);
    return kept === null ? undefined : JSON.parse(kept);
  } catch {
    return undefined;
  }
}

export function rememberNow(key, value) {
  try {
    localStorage.setItem(NOW_PREFIX + key, JSON.stringify(value));
  } catch {
    // not kept: the choice holds for this visit only
  }
}
