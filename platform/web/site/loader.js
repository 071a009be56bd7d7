// The page's loader: checks that this browser, and the way the page was
// opened, can run the program; loads the program's files by the names this
// build gave them (index.html lists them in its tarnvox-files meta
// element); and says on the page, in place of the console, whatever stops
// the start: a page opened as a file or over plain HTTP, a browser that
// lacks what the program needs, a file that did not load, files that do not
// belong together. Once the program shows its first picture, the page's
// service worker (sw.js) is registered, which keeps this build for working
// offline. page.js, which runs next, calls tarnvoxLoader.start(Module).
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

  function notLoaded(name, why) {
    return 'A file of the page did not load (' + name + (why ? ': ' + why : '') + ').' + AGAIN;
  }

  const NOT_TOGETHER =
    "The page's files do not belong together: the site was updated while they loaded, or one of them is damaged." +
    AGAIN;

  // The program's WebAssembly, fetched and compiled here from the first
  // moment, while its script loads (index.html has both fetched at once),
  // and each way it can fail with its own sentence.
  const problem = (text) => Object.assign(new Error(text), { tarnvoxProblem: text });
  function compileProgram() {
    const name = fileName('tarnvox.wasm');
    return fetch(name, { credentials: 'same-origin' }).then(
      (response) => {
        if (!response.ok) throw problem(notLoaded(name, response.status + ' ' + response.statusText));
        // A host that does not call it application/wasm gets it compiled
        // from the whole download.
        const streaming =
          typeof WebAssembly.compileStreaming === 'function' &&
          (response.headers.get('Content-Type') || '').split(';')[0] === 'application/wasm';
        return streaming
          ? WebAssembly.compileStreaming(response)
          : response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
      },
      (error) => {
        throw problem(notLoaded(name, error.message));
      },
    );
  }

  function startFailed(error) {
    if (error && error.tarnvoxProblem) showProblem(error.tarnvoxProblem);
    else if (error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError) showProblem(NOT_TOGETHER);
    else showProblem('The naming console could not start (' + (error && error.message) + ').' + AGAIN);
  }

  let compiled = null;
  function startCompile() {
    if (compiled) return;
    compiled = compileProgram();
    // Said at once, even before the script has loaded.
    compiled.catch(startFailed);
  }

  function instantiateWasm(imports, receive) {
    compiled
      .then((module) => WebAssembly.instantiate(module, imports))
      .then((instance) => receive(instance))
      .catch(startFailed);
    return {};
  }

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

  function loadProgram(Module) {
    startCompile();
    const name = fileName('tarnvox.js');
    const script = document.createElement('script');
    Module.locateFile = (file, prefix) => prefix + fileName(file);
    Module.instantiateWasm = instantiateWasm;
    Module.onAbort = (what) =>
      showProblem('The naming console stopped with an error (' + what + ').' + AGAIN);
    // A program file that is cut short or damaged fails as a script.
    window.addEventListener('error', (event) => {
      if (event.filename && event.filename.endsWith('/' + name) && !Module.calledRun) showProblem(NOT_TOGETHER);
    });
    script.onerror = () => showProblem(notLoaded(name, ''));
    script.src = name;
    window.Module = Module;
    whenFirstPicture(registerOfflineWorker);
    document.body.appendChild(script);
  }

  // Whether the program may be started: false once a problem is shown.
  function canStart() {
    const problem = environmentProblem();
    if (problem) showProblem(problem);
    return !problem;
  }

  function start(Module) {
    if (canStart()) loadProgram(Module);
  }

  // The compile starts with this script, before page.js has run, where the
  // page may start at all.
  if (!new URLSearchParams(location.search).has('blank') && !environmentProblem()) startCompile();

  return { fileName, start, showProblem };
})();
