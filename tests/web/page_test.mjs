// The page in headless Chromium, driven as a visitor would: a click to start,
// the address's key script taking the show to the invitation, Pause, the
// screenshot key, files dropped on the page, bad settings in the address.
// What the page shows is held to the virtual host's frames of the same show
// (show_frames.js, the WebAssembly build of the virtual host under node).
//   node page_test.mjs SITE_URL SHOW_FRAMES_JS DATA_FOLDER WORK_FOLDER
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from './node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js';

const [siteUrl, showFramesJs, dataFolder, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node page_test.mjs SITE_URL SHOW_FRAMES_JS DATA_FOLDER WORK_FOLDER');
  process.exit(2);
}

// Space answers the console's prompt, Enter takes the sound set-up as it is,
// a key during the logos goes on to the invitation, PgDn pages once.
const KEYS = '0.5:Space,1.0:Enter,4:a,6:PgDn';
const PAUSE_AT_MS = 9000;

let passed = 0, failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok' : 'not ok'} - ${name}${ok || !detail ? '' : ': ' + detail}`);
}
const sleep = ms => new Promise(r => setTimeout(r, ms));

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});

async function openPage(query, downloads) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 760 });
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.errors = errors;
  if (downloads) {
    fs.mkdirSync(downloads, { recursive: true });
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.goto(siteUrl + query);
  await page.waitForFunction(() => window.kestrelPage && kestrelPage.ready, { timeout: 30000 });
  return page;
}

const state = page => page.evaluate(() => ({
  running: kestrelPage.running, runs: kestrelPage.runs, exitCode: kestrelPage.exitCode,
  paused: kestrelPage.paused, pictures: kestrelPage.pictures, machineMs: Module._kestrel_web_machine_ms(),
  frames: Module._kestrel_web_frames(), messages: kestrelPage.messages.join('\n'),
  title: document.title, report: document.getElementById('report').hidden ? null : kestrelPage.consoleText,
  audio: Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none',
}));

async function waitFor(page, what, predicate, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const s = await state(page);
    if (predicate(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(s)}`);
    await sleep(50);
  }
}

// Where the picture sits on the canvas: 4:3, as large as fits, centred, as
// the presenter lays it out (the test's page has one device pixel a CSS pixel).
async function pictureRect(page) {
  const r = await page.evaluate(() => {
    const b = document.getElementById('canvas').getBoundingClientRect();
    return { x: b.x, y: b.y, w: Math.round(b.width), h: Math.round(b.height) };
  });
  let w, h;
  if (r.w * 3 >= r.h * 4) { h = r.h; w = Math.floor((2 * r.h * 4 + 3) / 6); }
  else { w = r.w; h = Math.floor((2 * r.w * 3 + 4) / 8); }
  return { x: r.x + Math.floor((r.w - w) / 2), y: r.y + Math.floor((r.h - h) / 2), width: w, height: h };
}

async function waitForFile(file, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) return false;
    await sleep(50);
  }
  await sleep(200);  // written whole
  return true;
}

// Image arithmetic in a page of its own: PNG files decoded by the browser to
// RGBA, at their own size or scaled smoothly to `size`.
const lab = await browser.newPage();
await lab.evaluate(() => {
  window.rgba = async (b64, size) => {
    const img = await createImageBitmap(await (await fetch('data:image/png;base64,' + b64)).blob());
    const [w, h] = size || [img.width, img.height];
    const g = new OffscreenCanvas(w, h).getContext('2d');
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(img, 0, 0, w, h);
    return g.getImageData(0, 0, w, h).data;
  };
});

// The mean difference of two pictures scaled to one size, in levels of 255.
async function meanDifference(pngA, pngB, size) {
  return lab.evaluate(async (a, b, size) => {
    const A = await rgba(a, size), B = await rgba(b, size);
    let diff = 0;
    for (let i = 0; i < A.length; i += 4)
      diff += (Math.abs(A[i] - B[i]) + Math.abs(A[i + 1] - B[i + 1]) + Math.abs(A[i + 2] - B[i + 2])) / 3;
    return diff / (A.length / 4);
  }, pngA.toString('base64'), pngB.toString('base64'), size);
}

async function meanLevel(png) {
  return lab.evaluate(async b64 => {
    const d = await rgba(b64, null);
    let sum = 0;
    for (let i = 0; i < d.length; i += 4) sum += (d[i] + d[i + 1] + d[i + 2]) / 3;
    return sum / (d.length / 4);
  }, png.toString('base64'));
}

// The virtual host's frames of the same show around machine time `atMs`.
function virtualFrames(folder, keys, atMs, name) {
  const out = path.join(work, name);
  fs.rmSync(out, { recursive: true, force: true });
  execFileSync('node', ['--no-experimental-fetch', showFramesJs, folder, keys, String(Math.max(0, Math.round(atMs) - 300)),
                        String(Math.round(atMs) + 100), out], { stdio: ['ignore', 'ignore', 'inherit'] });
  return out;
}

// The page's picture against the virtual host's frames around that time. The
// warp under the text drifts with the music as the browser played it, so the
// frames are not the same throughout; what stands still in every one of the
// virtual host's frames (the text, the logo band) must be in the page's
// picture, pixel for pixel.
async function matchStill(picture, folder) {
  const frames = fs.readdirSync(folder).filter(f => f.endsWith('.png')).sort()
    .map(f => fs.readFileSync(path.join(folder, f)).toString('base64'));
  return lab.evaluate(async (pic, frames) => {
    const P = await rgba(pic, null);
    const F = await Promise.all(frames.map(f => rgba(f, null)));
    if (!F.length || F.some(f => f.length !== P.length)) return { still: 0, equal: 0, frames: F.length };
    let still = 0, equal = 0;
    for (let i = 0; i < P.length; i += 4) {
      let same = true;
      for (const f of F) same = same && f[i] === F[0][i] && f[i + 1] === F[0][i + 1] && f[i + 2] === F[0][i + 2];
      if (!same) continue;
      still++;
      if (P[i] === F[0][i] && P[i + 1] === F[0][i + 1] && P[i + 2] === F[0][i + 2]) equal++;
    }
    return { still: still / (P.length / 4), equal: still ? equal / still : 0, frames: F.length };
  }, picture.toString('base64'), frames);
}

const percent = x => (x * 100).toFixed(1) + '%';

function pngInfo(bytes) {
  const signature = bytes.subarray(0, 8).toString('hex') === '89504e470d0a1a0a';
  return { signature, width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], type: bytes[25] };
}

// Runs the show on `page` (started already) to the invitation, pauses it
// there, and gives the picture it shows exactly (the screenshot key's PNG)
// and the machine time it stopped at.
async function pauseInInvitation(page, downloads, expectName) {
  await waitFor(page, 'the invitation', s => s.machineMs >= PAUSE_AT_MS, 40000);
  await page.keyboard.press('Pause');
  const paused = await waitFor(page, 'the pause', s => s.paused, 5000);
  await page.keyboard.down('Control');
  await page.keyboard.press('F5');
  await page.keyboard.up('Control');
  const file = path.join(downloads, expectName);
  const offered = await waitForFile(file, 10000);
  return { paused, file: offered ? file : null };
}

async function run(name, body) {
  try {
    await body();
  } catch (e) {
    check(name, false, e.message.split('\n')[0]);
  }
}

// ---- A key script to the invitation; Pause; the screenshot key; the picture ----
await run('the unattended show', async () => {
  const downloads = path.join(work, 'downloads-a');
  const page = await openPage(`?keys=${KEYS}`, downloads);
  // The page's messages come and go over the picture on a timer of their
  // own; the canvas is what is compared here.
  await page.addStyleTag({ content: '#messages { visibility: hidden; }' });
  check('a line asks for a key or click before the show', await page.$eval('#ask', e => e.textContent.includes('Press a key or click')));
  const before = await state(page);
  check('nothing runs before the gesture', !before.running && before.pictures === 0);
  await page.mouse.click(480, 300);
  const { paused, file } = await pauseInInvitation(page, downloads, 'kestrel-0001.png');
  check('the audio context runs after the click', paused.audio === 'running', paused.audio);
  check('the paused page says so in its title', paused.title.includes('paused'), paused.title);

  // Pause holds the canvas, the machine's time and its frames.
  await sleep(300);
  const rect = await pictureRect(page);
  const s1 = await state(page);
  const shot1 = await page.screenshot({ clip: rect });
  if (process.env.KESTREL_KEEP_SHOTS) fs.writeFileSync(path.join(process.env.KESTREL_KEEP_SHOTS, 'paused.png'), shot1);
  await sleep(1200);
  const s2 = await state(page);
  const shot2 = await page.screenshot({ clip: rect });
  check('Pause holds the canvas still', Buffer.compare(shot1, shot2) === 0);
  check('Pause holds the machine', s1.machineMs === s2.machineMs && s1.frames === s2.frames,
        `${s1.machineMs}/${s1.frames} then ${s2.machineMs}/${s2.frames}`);

  // Ctrl+F5: the picture at its own size with its palette, as a download.
  check('Ctrl+F5 offers kestrel-0001.png', file !== null);
  if (file) {
    const picture = fs.readFileSync(file);
    const info = pngInfo(picture);
    check('the screenshot is the 640x480 picture with its palette',
          info.signature && info.width === 640 && info.height === 480 && info.depth === 8 && info.type === 3,
          JSON.stringify(info));
    // The virtual host's frame at that machine time: the text, the logo band
    // and the warp's place are the same; the warp's drift follows the music
    // as the browser played it, so a few of its pixels may differ.
    const match = await matchStill(picture, virtualFrames(dataFolder, KEYS, s1.machineMs, 'vh-a'));
    check('the page shows the virtual host\'s invitation at that time', match.still > 0.1 && match.equal >= 0.99,
          `${percent(match.equal)} of the ${percent(match.still)} of pixels still in ${match.frames} frames`);
    // What the canvas shows is that picture, scaled.
    const scaled = await meanDifference(picture, shot1, [160, 120]);
    check('the canvas shows that picture, scaled to the page', scaled < 6, `mean difference ${scaled.toFixed(2)} levels`);
    console.log(`# invitation at ${s1.machineMs.toFixed(0)} ms: ${percent(match.equal)} of the ${percent(match.still)} ` +
                `of pixels that stand still in the virtual host's frames are the page's; the canvas differs from ` +
                `the picture by ${scaled.toFixed(2)} levels`);
  }

  // Pause again: on from where it stopped.
  await page.keyboard.press('Pause');
  const s3 = await waitFor(page, 'the machine to go on', s => !s.paused && s.frames > s2.frames + 20, 5000);
  const shot3 = await page.screenshot({ clip: rect });
  check('Pause again goes on from the same time', s3.machineMs >= s2.machineMs && s3.machineMs < s2.machineMs + 3000,
        `${s2.machineMs} then ${s3.machineMs}`);
  check('the canvas moves again', Buffer.compare(shot1, shot3) !== 0);

  // Full screen: the button (the bar is not part of it), then Alt+Enter back.
  const keysBefore = await page.evaluate(() => Module._kestrel_web_frames());
  await page.click('#fullscreen');
  await sleep(500);
  const full = await page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id);
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  await sleep(500);
  const left = await page.evaluate(() => document.fullscreenElement === null);
  check('the button goes full screen and Alt+Enter comes back', full === 'stage' && left, `${full}, ${left}`);
  check('the show goes on through full screen', (await state(page)).frames > keysBefore);

  // A page that changes its size while paused shows the picture again.
  await page.keyboard.press('Pause');
  await waitFor(page, 'the pause', s => s.paused, 5000);
  await page.setViewport({ width: 800, height: 700 });
  await sleep(700);
  const resized = await meanLevel(await page.screenshot({ clip: await pictureRect(page) }));
  check('a resized page shows the paused picture', resized > 8, `mean level ${resized.toFixed(1)}`);
  await page.keyboard.press('Pause');

  // Esc ends the show; its exit report stays with a button to run it again.
  await page.keyboard.press('Escape');
  const end = await waitFor(page, 'the end', s => s.exitCode !== null && s.report !== null, 15000);
  check('the exit report stays on the page', end.exitCode === 1 && /Frames per second: [0-9.]+!/.test(end.report),
        end.report && end.report.slice(-200));
  check('the page threw nothing', page.errors.length === 0, page.errors.join('; '));
  await page.click('#again');
  await waitFor(page, 'the second run', s => s.runs === 2 && s.running && s.machineMs > 200, 10000);
  check('Run again starts the show again', true);
  await page.close();
});

// ---- The visitor's own files ----
await run('dropped files', async () => {
  const mine = path.join(work, 'mine');
  fs.rmSync(mine, { recursive: true, force: true });
  fs.mkdirSync(mine, { recursive: true });
  for (const f of ['kestrel.dat', 'kestrel.s3m']) fs.copyFileSync(path.join(dataFolder, f), path.join(mine, f));
  const lines = ['', 'OUR OWN PARTY', '', 'This text came from a file dropped on the page.', ''];
  for (let i = 0; i < 40; i++) lines.push(`Line ${i + 1} of the organiser's own invitation, with its own words.`);
  fs.writeFileSync(path.join(mine, 'kestrel.inv'), lines.join('\n') + '\n');

  const downloads = path.join(work, 'downloads-b');
  const page = await openPage(`?keys=${KEYS}`, downloads);
  await page.mouse.click(480, 300);
  await waitFor(page, 'the show', s => s.machineMs > 1500, 10000);
  // Chosen while the show runs: it starts again with them.
  const input = await page.$('#files');
  await input.uploadFile(path.join(mine, 'kestrel.inv'));
  await waitFor(page, 'the show with the new text', s => s.runs === 2 && s.running, 10000);
  const { paused, file } = await pauseInInvitation(page, downloads, 'kestrel-0001.png');
  check('the screenshot of the visitor\'s show is offered', file !== null);
  if (file) {
    const picture = fs.readFileSync(file);
    const theirs = await matchStill(picture, virtualFrames(mine, KEYS, paused.machineMs, 'vh-mine'));
    const ours = await matchStill(picture, virtualFrames(dataFolder, KEYS, paused.machineMs, 'vh-ours'));
    check('a dropped text file changes the invitation\'s text', theirs.equal >= 0.99 && ours.equal < 0.9,
          `as the virtual host's with it: ${percent(theirs.equal)}, without it: ${percent(ours.equal)}`);
  }
  // A broken module: the show says what the console would say, and ends.
  fs.writeFileSync(path.join(mine, 'kestrel.s3m'), Buffer.from('This is not a module at all.\n'.repeat(20)));
  await page.keyboard.press('Pause');
  await (await page.$('#files')).uploadFile(path.join(mine, 'kestrel.s3m'));
  const end = await waitFor(page, 'the broken show to end', s => s.runs === 3 && s.exitCode !== null, 20000);
  // (Frames from a minute on: none, as the show ends long before.)
  const out = virtualFrames(mine, KEYS, 60000, 'vh-broken');
  const expected = fs.readFileSync(path.join(out, 'console.txt'), 'utf8');
  check('a bad file gives the console\'s words on the page', end.report === expected,
        `page:\n${end.report}\nconsole:\n${expected}`);
  await page.close();
});

// ---- Settings in the address ----
await run('settings in the address', async () => {
  const page = await openPage('?frame_limit=abc&crt=7&volume=11', null);
  const loaded = await state(page);
  check('an unknown setting is named', loaded.messages.includes('"volume" in the address is not a setting'),
        loaded.messages);
  await page.mouse.click(480, 300);
  const s = await waitFor(page, 'the show', s => s.machineMs > 500, 10000);
  check('a bad number gets the machine\'s own warning',
        s.messages.includes('KESTREL_FRAME_LIMIT="abc" is not a whole number from 0 to 100000, using 70') &&
        s.messages.includes('KESTREL_CRT="7" is not 0 or 1, using 0'), s.messages);
  await page.close();

  const refused = await openPage('?keys=1:Space,0.5:Enter', null);
  await refused.mouse.click(480, 300);
  const r = await waitFor(refused, 'the refusal', s => s.exitCode !== null, 10000);
  check('a key script with a fault is refused before the show', r.exitCode === 1 && r.frames === 0 &&
        r.messages.includes('KESTREL_KEYS') && r.report !== null, r.messages);
  await refused.close();
});

// ---- A program that cannot start says so where the page asked for a key ----
await run('no program', async () => {
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on('request', r => r.url().endsWith('/kestrel.wasm') ? r.respond({ status: 404, body: '' }) : r.continue());
  await page.goto(siteUrl);
  await page.waitForFunction(() => document.getElementById('ask').textContent.includes('cannot run'), { timeout: 30000 })
    .catch(() => {});
  const ask = await page.$eval('#ask', e => e.textContent);
  const said = await page.evaluate(() => kestrelPage.messages.join('\n'));
  check('a page without its program says it cannot run the show', ask.includes('cannot run') &&
        said.includes('the program stopped'), `${ask} / ${said}`);
  await page.close();
});

// ---- The fallback and the CRT look draw too ----
for (const query of ['?gl=0&keys=0.5:Space,1.0:Enter', '?crt=1&keys=0.5:Space,1.0:Enter']) {
  await run(query, async () => {
    const page = await openPage(query, null);
    await page.mouse.click(480, 300);
    const s = await waitFor(page, 'the logos', s => s.frames > 60, 20000);
    const shot = await page.screenshot({ clip: await pictureRect(page) });
    const level = await meanLevel(shot);
    check(`${query}: the logos are drawn`, s.pictures > 10 && !/no WebGL|cannot draw/.test(s.messages) && level > 8,
          `${s.pictures} pictures, mean level ${level.toFixed(1)}; ${s.messages}`);
    await page.close();
  });
}

await browser.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
