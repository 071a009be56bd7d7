// The page's loader: checks that this browser, and the way the page was
// opened, can run the program, and says on the page, in place of the
// console, whatever stops the start: a page opened as a file or over plain
// HTTP, a browser that lacks what the program needs, a program file that
// did not load or that does not belong to this page (index.html names the
// build's files; its tarnvox-files meta element gives the program's names
// to this script). Once the program shows its first picture, the page's
// service worker (sw.js) is registered, which keeps this build for working
// offline. page.js, which runs next, hands its Module to
// tarnvoxLoader.start, and the program's script, which runs last, takes
// what start gives back.
'use strict';
window.tarnvoxLoader = (function () {
  const problemText = document.getElementById('start-problem');
  const canvas = document.getElementById('screen');
  const filesElement = document.querySelector('meta[name="tarnvox-files"]');
  const files = filesElement && filesElement.content ? JSON.parse(filesElement.content) : {};
  const AGAIN = ' Reload the page to try again.';

  function fileName(name) {
    return files[name] || name;
  }

  let problemShown = false;
  function showProblem(text) {
    if (problemShown) return;
    problemShown = true;
    console.error('tarnvox-naming: ' + text);
    problemText.textContent = text;
    problemText.hidden = false;
    canvas.hidden = true;
  }

  // What stops the start before anything is loaded, or '' when nothing does.
  function environmentProblem() {
    if (location.protocol === 'file:') {
      return (
        'This page was opened as a file, and browsers run its program only from a web server. ' +
        'Run ./scripts/web.sh and open http://127.0.0.1:8080/ instead.'
      );
    }
    if (!window.isSecureContext) {
      return (
        'This page was loaded over plain HTTP from ' + location.hostname +
        ', and browsers run its program only over HTTPS (or from this computer, localhost). ' +
        'Open https://' + location.host + location.pathname + ' instead.'
      );
    }
    const missing = [];
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') missing.push('WebAssembly');
    // Asked without making the canvas's context, which page.js makes opaque.
    if (!canvas.getContext || typeof CanvasRenderingContext2D !== 'function') missing.push('a 2D canvas');
    if (typeof Promise !== 'function' || typeof fetch !== 'function') missing.push('fetch');
    if (missing.length) {
      return (
        'This browser cannot run the naming console: it has no ' + missing.join(', no ') + '. ' +
        'Open the page in another browser, or in a newer version of this one.'
      );
    }
    return '';
  }

  function notLoaded(name) {
    return 'A file of the page did not load (' + name + ').' + AGAIN;
  }

  const NOT_TOGETHER =
    "The page's files do not belong together: the site was updated while they loaded, or one of them is damaged." +
    AGAIN;

  function registerOfflineWorker() {
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js', { scope: './' }).catch((error) => {
      console.warn('tarnvox-naming: the page will not open offline: ' + error.message);
    });
  }

  function whenFirstPicture(callback) {
    const observer = new PerformanceObserver((list) => {
      if (list.getEntries().some((entry) => entry.name === 'tarnvox-first-picture')) {
        observer.disconnect();
        callback();
      }
    });
    observer.observe({ type: 'mark' });
  }

  // The program's script (index.html has it run right after page.js) and
  // its wasm inside: a script that did not load, or that fails as it runs
  // before the program has started (cut short, damaged, its wasm not the
  // one the runtime links), stops the start.
  function watchProgram(Module) {
    const name = fileName('tarnvox.js');
    const isProgram = (url) => typeof url === 'string' && url.endsWith('/' + name);
    window.addEventListener(
      'error',
      (event) => {
        if (event.target instanceof HTMLScriptElement && isProgram(event.target.src)) showProblem(notLoaded(name));
        else if (isProgram(event.filename) && !Module.calledRun) showProblem(NOT_TOGETHER);
      },
      true,
    );
    // Deferred scripts have all run, or failed, by now: one whose fetch
    // failed before this script could listen to it has left no runtime.
    document.addEventListener('DOMContentLoaded', () => {
      if (typeof Module.ccall !== 'function') showProblem(notLoaded(name));
    });
    Module.onAbort = (what) => showProblem('The naming console stopped with an error (' + what + ').' + AGAIN);
  }

  // The Module for the program's script: page.js's own where nothing stops
  // the start, else one that never instantiates the program.
  function start(Module) {
    const problem = environmentProblem();
    if (problem) {
      showProblem(problem);
      return { instantiateWasm: () => ({}) };
    }
    watchProgram(Module);
    whenFirstPicture(registerOfflineWorker);
    return Module;
  }

  return { fileName, start, showProblem };
})();
