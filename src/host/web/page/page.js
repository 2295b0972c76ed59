// The page around the show: it asks for the first key or click (browsers
// start sound only after one), passes the address's settings to the machine
// as its environment, shows what the show printed when it ends, and puts the
// visitor's own files in place of the show's.
'use strict';

// The machine's settings a page may give, as ?name=value: the environment
// variables' names without KESTREL_, in lower case, with their meanings.
const SETTINGS = ['vbe', 'aspect', 'integer_scale', 'frame_limit', 'crt', 'gl', 'stats', 'keys'];
const SHOW_FILES = ['kestrel.dat', 'kestrel.inv', 'kestrel.s3m'];

const el = id => document.getElementById(id);
const page = {
  ready: false,      // the program is loaded
  wanted: false,     // a key or click came before it was
  started: false,    // the visitor has given the gesture
  running: false,
  restart: false,    // run again once the running show has ended
  runs: 0,
  exitCode: null,
  consoleText: '',   // what the show printed in this run, as a terminal would show it
  pictures: 0,       // pictures drawn on the canvas since the page opened
  firstPictureMs: null,
  paused: false,
  messages: [],      // every line the machine or the page had to say, in order
  own: null,         // the show's own files, to go back to
};

// Said over the picture for a while, then the picture is clear again.
let messagesShown = null;
function message(text) {
  page.messages.push(text);
  const box = el('messages');
  box.textContent += (box.textContent ? '\n' : '') + text;
  clearTimeout(messagesShown);
  messagesShown = setTimeout(() => { box.textContent = ''; }, 8000);
}

function status(text) { el('status').textContent = text; }

function appendConsole(text, toStderr) {
  page.consoleText += text;
  if (toStderr) message(text.replace(/\n$/, ''));
}

// The address's settings, refused or warned about by the machine exactly as
// its environment variables are; a name it does not know is said here.
const environment = {};
for (const [name, value] of new URLSearchParams(location.search)) {
  if (SETTINGS.includes(name)) environment['KESTREL_' + name.toUpperCase()] = value;
  else message(`kestrel: "${name}" in the address is not a setting (${SETTINGS.join(', ')}); ignored`);
}

var Module = {
  canvas: el('canvas'),
  preRun: [() => { Object.assign(Module.ENV, environment); }],
  print: text => appendConsole(text + '\n', false),
  printErr: text => appendConsole(text + '\n', true),
  kestrelConsole: (text, toStderr) => appendConsole(text, toStderr),
  kestrelPicture: () => {
    if (page.firstPictureMs === null) page.firstPictureMs = performance.now();
    page.pictures++;
  },
  kestrelPaused: paused => {
    page.paused = paused;
    el('pause').textContent = paused ? 'Go on' : 'Pause';
    status(paused ? 'paused: press Pause to go on' : '');
  },
  kestrelDownload: (name, bytes) => {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    status(`screenshot: ${name}`);
  },
  onRuntimeInitialized: () => {
    page.own = {};
    for (const name of SHOW_FILES) page.own[name] = Module.FS.readFile('/show/' + name);
    page.ready = true;
    el('ask').textContent = 'Press a key or click to start';
    if (page.wanted) start();
  },
  onAbort: what => {
    message(`kestrel: the program stopped: ${what}`);
    // Before it ran: a browser without WebAssembly's vectors or WebGL 2 and a
    // 2D canvas both, or files the server did not send.
    if (!page.ready) el('ask').textContent = 'This browser cannot run the show (see the message above).';
  },
};

async function start() {
  if (page.running) return;
  if (!page.ready) {
    page.wanted = true;
    return;
  }
  page.started = true;
  page.running = true;
  page.runs++;
  page.exitCode = null;
  page.consoleText = '';
  el('start').hidden = true;
  el('report').hidden = true;
  el('canvas').focus();
  const code = await Module.ccall('kestrel_web_run', 'number', [], [], { async: true });
  page.running = false;
  page.exitCode = code;
  if (page.restart) {
    page.restart = false;
    start();
    return;
  }
  el('report-text').textContent = page.consoleText.replace(/\r/g, '');
  el('report').hidden = false;
  const report = el('report-text');
  report.scrollTop = report.scrollHeight;
}

// The first key or click starts the show; after that the keys are the PC's.
function gesture(event) {
  if (page.started || event.target.closest('#bar')) return;
  if (event.type === 'keydown' && (event.altKey || event.ctrlKey || event.metaKey)) return;
  event.preventDefault();
  start();
}
document.addEventListener('keydown', gesture);
el('stage').addEventListener('click', gesture);

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else el('stage').requestFullscreen().catch(e => message(`kestrel: no full screen: ${e.message}`));
}
// A browser goes full screen only while it handles the visitor's key.
document.addEventListener('keydown', event => {
  if (event.key === 'Enter' && event.altKey) {
    event.preventDefault();
    toggleFullScreen();
  }
});

// Buttons never keep the focus: Space and Enter belong to the PC.
for (const button of document.querySelectorAll('#bar button, #report button')) {
  button.addEventListener('mousedown', e => e.preventDefault());
}
el('fullscreen').addEventListener('click', toggleFullScreen);
el('pause').addEventListener('click', () => { if (page.running) Module._kestrel_web_pause(); });
el('shot').addEventListener('click', () => { if (page.running) Module._kestrel_web_screenshot(); });
el('again').addEventListener('click', () => start());

// The visitor's own files: written over the show's in its folder, then the
// show runs with them (again, if it was running).
async function useFiles(files) {
  if (!page.ready) {
    message('kestrel: the page is still loading; drop the files again in a moment');
    return;
  }
  const taken = [];
  for (const file of files) {
    const name = file.name.toLowerCase();
    if (!SHOW_FILES.includes(name)) {
      message(`kestrel: ${file.name} is not one of the show's files (${SHOW_FILES.join(', ')}); left out`);
      continue;
    }
    Module.FS.writeFile('/show/' + name, new Uint8Array(await file.arrayBuffer()));
    taken.push(`${name} (${file.size} bytes)`);
  }
  if (!taken.length) return;
  el('own').hidden = false;
  showFiles(`Your files: ${taken.join(', ')}`);
  runWithNewFiles();
}

function showFiles(text) {
  el('files-note').textContent = text;
  status(text);
}

function runWithNewFiles() {
  if (page.running) {
    page.restart = true;
    Module._kestrel_web_quit();
  } else if (page.started) {
    start();
  }
}

el('files').addEventListener('change', event => {
  useFiles(Array.from(event.target.files));
  event.target.value = '';
});
el('own').addEventListener('click', () => {
  for (const name of SHOW_FILES) Module.FS.writeFile('/show/' + name, page.own[name]);
  el('own').hidden = true;
  showFiles("The show's own files");
  runWithNewFiles();
});
document.addEventListener('dragover', event => event.preventDefault());
document.addEventListener('drop', event => {
  event.preventDefault();
  useFiles(Array.from(event.dataTransfer.files));
});

window.kestrelPage = page;
