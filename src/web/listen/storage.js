// What the listening part remembers in the browser, in IndexedDB: the
// user's SoundFont (its name and bytes, never sent anywhere) and the sound
// last chosen. Where the browser keeps no storage, nothing is remembered.
const DATABASE = 'swaygen-listen';
const STORE = 'settings';

function open() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function transaction(mode, work) {
  const database = await open();
  try {
    return await new Promise((resolve, reject) => {
      const store = database.transaction(STORE, mode).objectStore(STORE);
      const request = work(store);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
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

export async function remember(key, value) {
  try {
    await transaction('readwrite', (store) => store.put(value, key));
  } catch {
    // not kept: the choice holds for this visit only
  }
}
