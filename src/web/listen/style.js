// The listening part's own style sheet, added to the page's head (the page's
// content security policy allows inline styles).
const CSS = `
#listen-section .listen-bar { display: flex; flex-wrap: wrap; gap: 0.5rem 1rem; align-items: center; margin: 0.75rem 0; }
#listen-section .listen-bar.floating { position: fixed; left: 0; right: 0; bottom: 0; z-index: 10; margin: 0;
  padding: 0.5rem max(1rem, calc((100% - 72rem) / 2)); background: var(--paper, #fbfaf7);
  border-top: 1px solid var(--line, #c9c6bd); box-shadow: 0 -2px 6px rgba(0, 0, 0, 0.12); }
#listen-section .transport { display: flex; flex-wrap: wrap; gap: 0.5rem; align-items: center; flex: 1 1 28rem; min-width: 0; }
#listen-section .transport input[type="range"] { flex: 1 1 12rem; min-width: 0; }
#listen-section .listen-bar fieldset { display: flex; flex-wrap: wrap; gap: 0.25rem 1rem; align-items: center; border: 0; margin: 0; padding: 0; }
#listen-section .listen-bar legend { float: left; padding: 0; }
@media (max-width: 40rem) {
  #listen-section .transport input[type="range"] { order: 1; flex-basis: 100%; }
}
#listen-section .listen-time { font-variant-numeric: tabular-nums; }
#listen-section .transport-options { display: flex; flex-wrap: wrap; gap: 1rem; align-items: end; }
#listen-section .transport-options fieldset { display: flex; gap: 1rem; }
#listen-section .transport-options .field { display: flex; flex-wrap: wrap; gap: 0.5rem; align-items: center; min-width: 0; max-width: 100%; }
#listen-section input[type="file"] { max-width: 100%; }
#listen-section select { max-width: 100%; }
#listen-section .listen-view { margin: 0.75rem 0 0.5rem; border: 1px solid #999; }
#listen-section canvas { display: block; width: 100%; height: 220px; cursor: pointer; }
#listen-section .visually-hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
`;

export function addStyle() {
  const style = document.createElement('style');
  style.textContent = CSS;
  document.head.append(style);
}
