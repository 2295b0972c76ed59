// The page against its goals, in one run: what it costs to download, how soon
// it shows a picture, whether it keeps the machine's pace in the invitation,
// and how fast the unpaced machine runs in it; the native program beside each
// pace, doing the same work (its portable loops: WebAssembly has no AVX2).
// bench/web_bench.sh sets up the server and the X server and runs this:
//   node bench/web_bench.mjs --url URL --site DIR --kestrel PROGRAM --data DIR [--loads N]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const { default: puppeteer } = await import(
  pathToFileURL(path.join(here, '../tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js')).href);

const options = { loads: '3' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['url', 'site', 'kestrel', 'data']) {
  if (!options[name]) {
    console.error(`web_bench: --${name} is missing`);
    process.exit(2);
  }
}
const loads = Math.max(1, Number.parseInt(options.loads, 10) || 3);

// Into the invitation at 4 s, two pages turned, and out only well after the
// measured stretch, so the show is still in it when the last sample is taken.
const KEYS = '0.5:Space,1.0:Enter,4:a,8:PgDn,12:PgDn,20:Esc';
const FROM_S = 6;
const TO_S = 14;
// A picture about the native window's at its default scale (1280x960).
const VIEWPORT = { width: 1280, height: 1000 };
const GOALS = { gzipBytes: 1.5e6, firstPictureMs: 1500, pace: 70, ratio: 1 / 3 };

const median = values => {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? (v[(v.length - 1) >> 1] + v[v.length >> 1]) / 2 : NaN;
};
const problems = new Map();  // what the page complained of, with how often
const note = text => problems.set(text, (problems.get(text) || 0) + 1);

// A browser of its own for every page, with a profile of its own: nothing
// from an earlier load, neither its cache nor its compiled WebAssembly.
async function freshPage(query, requested) {
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'web-bench-chromium-')),
    defaultViewport: VIEWPORT,
    // No --disable-gpu: a browser draws WebGL in its GPU process (SwiftShader
    // here), not on the page's own thread as a software compositor's
    // read-back would make it.
    args: ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--autoplay-policy=no-user-gesture-required'],
  });
  const page = (await browser.pages())[0] || await browser.newPage();
  page.on('console', m => {
    // One line for a message every WebGL context gives, whatever its address.
    if (m.type() === 'error' || m.type() === 'warn')
      note(`console ${m.type()}: ${m.text().replace(/\[\.WebGL-0x[0-9a-f]+\]/, '[.WebGL]')}`);
  });
  page.on('pageerror', e => note(`page error: ${e.message}`));
  page.on('requestfailed', r => note(`request failed: ${r.url()} (${r.failure()?.errorText})`));
  page.on('response', r => {
    if (r.status() >= 400) note(`HTTP ${r.status()}: ${r.url()}`);
    else if (requested) requested.add(new URL(r.url()).pathname);
  });
  await page.goto(options.url + query, { waitUntil: 'domcontentloaded' });
  return { browser, page };
}

// Space as soon as the program is loaded; gives the page's clock at the press.
async function startShow(page) {
  await page.waitForFunction(() => window.kestrelPage && window.kestrelPage.ready, { polling: 5, timeout: 60000 });
  await page.keyboard.press('Space');
  return page.evaluate(() => performance.now());
}

// The machine's frames and the page's pictures once a second over the
// stretch, counted in the page so that asking costs it nothing in between.
async function sampleInvitation(page, startMs) {
  const samples = await page.evaluate(async (startMs, from, to) => {
    const out = [];
    for (let s = from; s <= to; ++s) {
      while (performance.now() < startMs + s * 1000)
        await new Promise(r => setTimeout(r, Math.min(50, startMs + s * 1000 - performance.now())));
      out.push({ t: performance.now(), frames: Module._kestrel_web_frames(), pictures: kestrelPage.pictures,
                 running: kestrelPage.running });
    }
    return out;
  }, startMs, FROM_S, TO_S);
  if (!samples.every(s => s.running)) note('the show ended inside the measured stretch');
  const rates = key => samples.slice(1).map((s, i) => (s[key] - samples[i][key]) * 1000 / (s.t - samples[i].t));
  return { frames: median(rates('frames')), pictures: median(rates('pictures')),
           canvas: await page.evaluate(() => `${Module.canvas.width}x${Module.canvas.height}`) };
}

// a. Bytes: every file the page asked for, as on disk and as gzip -9 sends it.
// b. The first picture, from navigation.
const requested = new Set();
const firstPictures = [];
for (let i = 0; i < loads; ++i) {
  const { browser, page } = await freshPage('', i === 0 ? requested : null);
  await startShow(page);
  await page.waitForFunction(() => kestrelPage.firstPictureMs !== null, { polling: 5, timeout: 60000 });
  firstPictures.push(await page.evaluate(() => kestrelPage.firstPictureMs));
  await browser.close();
}
const files = [...requested].map(p => {
  const name = p === '/' ? 'index.html' : decodeURIComponent(p.slice(1));
  const bytes = fs.readFileSync(path.join(options.site, name));
  return { name, raw: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
}).sort((a, b) => b.raw - a.raw);

// c. The default pace in the invitation.
let paced;
{
  const { browser, page } = await freshPage(`?keys=${KEYS}`);
  paced = await sampleInvitation(page, await startShow(page));
  await browser.close();
}

// d. The unpaced machine, in the page and then natively, one after the other.
let unpaced;
{
  const { browser, page } = await freshPage(`?keys=${KEYS}&frame_limit=0`);
  unpaced = await sampleInvitation(page, await startShow(page));
  await browser.close();
}

// The native program's own per-second lines, each stamped when it arrived;
// a line counts when the second it covers lies in the stretch.
function runNative(extraEnv) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(options.kestrel, [], {
      cwd: options.data,
      env: { ...process.env, KESTREL_STATS: '1', KESTREL_KEYS: KEYS, SDL_AUDIODRIVER: 'dummy', ...extraEnv },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const frames = [];
    const pictures = [];
    let rest = '';
    child.stderr.on('data', chunk => {
      const at = (performance.now() - started) / 1000;
      const lines = (rest + chunk).split('\n');
      rest = lines.pop();
      for (const line of lines) {
        const m = /^kestrel: ([\d.]+) pictures shown, ([\d.]+) frames made a second/.exec(line);
        if (!m) {
          note(`native ${JSON.stringify(extraEnv)}: ${line}`);
        } else if (at >= FROM_S + 1 && at <= TO_S + 0.5) {
          pictures.push(Number(m[1]));
          frames.push(Number(m[2]));
        }
      }
    });
    const guard = setTimeout(() => child.kill('SIGTERM'), (TO_S + 30) * 1000);
    child.on('error', reject);
    child.on('exit', code => {
      clearTimeout(guard);
      // The show leaves with 1 after Esc, as the original did.
      if (code !== 1) note(`native exit code ${code}`);
      resolve({ frames: median(frames), pictures: median(pictures) });
    });
  });
}
// The native program at the default pace too, the portable loops as in the
// page: the reference for what this machine allows at all.
const nativePaced = await runNative({ KESTREL_FRAME_LIMIT: '', KESTREL_PORTABLE: '1' });
const nativePortable = await runNative({ KESTREL_FRAME_LIMIT: '0', KESTREL_PORTABLE: '1' });
const nativeAvx2 = await runNative({ KESTREL_FRAME_LIMIT: '0', KESTREL_PORTABLE: '' });

// The table.
const n = v => Number.isFinite(v) ? v.toLocaleString('en-US', { maximumFractionDigits: 0 }) : '-';
const f1 = v => Number.isFinite(v) ? v.toFixed(1) : '-';
const mark = ok => ok ? 'met' : 'MISSED';
const total = files.reduce((t, f) => ({ raw: t.raw + f.raw, gzip: t.gzip + f.gzip }), { raw: 0, gzip: 0 });
const out = [];
out.push(`kestrel page bench (nice ${os.getPriority()}, ${os.cpus().length} cores; invitation ${FROM_S}-${TO_S} s, keys ${KEYS})`);
out.push(`${'file'.padEnd(16)}${'bytes'.padStart(12)}${'gzip -9'.padStart(12)}`);
for (const file of files) out.push(`  ${file.name.padEnd(14)}${n(file.raw).padStart(12)}${n(file.gzip).padStart(12)}`);
out.push(`  ${'total'.padEnd(14)}${n(total.raw).padStart(12)}${n(total.gzip).padStart(12)}` +
         `   goal gzip <= ${(GOALS.gzipBytes / 1e6).toFixed(1)} MB: ${mark(total.gzip <= GOALS.gzipBytes)}`);
const first = median(firstPictures);
out.push(`first picture     ${n(first)} ms from navigation (median of ${firstPictures.map(n).join(', ')})` +
         `   goal <= ${GOALS.firstPictureMs} ms: ${mark(first <= GOALS.firstPictureMs)}`);
out.push(`default pace      page: ${f1(paced.frames)} frames/s, ${f1(paced.pictures)} pictures/s (canvas ${paced.canvas})` +
         `   goal ${GOALS.pace} frames/s: ${mark(paced.frames >= GOALS.pace - 0.5)}`);
out.push(`                  native portable: ${f1(nativePaced.frames)} frames/s, ${f1(nativePaced.pictures)} pictures/s`);
const ratio = unpaced.frames / nativePortable.frames;
out.push(`unpaced           page: ${f1(unpaced.frames)} frames/s (${f1(unpaced.pictures)} pictures/s)` +
         `   native portable: ${f1(nativePortable.frames)}   page/native ${ratio.toFixed(2)}` +
         `   goal >= 1/3: ${mark(ratio >= GOALS.ratio)}`);
out.push(`                  native AVX2: ${f1(nativeAvx2.frames)} frames/s (for information)`);
if (problems.size) {
  out.push('seen on the way:');
  for (const [text, count] of problems) out.push(`  ${count > 1 ? `${count}x ` : ''}${text}`);
}
console.log(out.join('\n'));
