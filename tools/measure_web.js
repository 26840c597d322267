#!/usr/bin/env node
// Measures the browser build in headless Chromium, served by a plain static server, beside
// floor pages that do the least a page can do for the same thing, all in one run:
//   - the site's size, each file and all together, as gzip (level 9) and brotli would send it;
//   - the time from the page's navigation to the first canvas put that shows the playfield
//     prompt (median of several fresh pages), and on an emulated "Fast 3G" link how long
//     after the page's HTML has come something is painted (first contentful paint);
//   - key to canvas in game mode: from a key-down event (its time stamp) to the first canvas
//     put that shows the left bat moved, and whether that put came inside the animation frame
//     (before the browser painted it); beside a floor page that reads the key and puts a
//     640 x 480 picture in the same animation frame;
//   - the CPU time of all the browser's processes as a share of one core: in demo play
//     beside the floor page that puts a 640 x 480 picture each animation frame and one that
//     only follows the animation frames; at the first prompt beside a blank page; in demo
//     play with the page hidden behind another tab beside a hidden blank page;
//     with --runs N each of these comparisons N times, and the medians of their ratios;
//   - over the demo window the game's animation frames and those that came later than 1.5
//     frame periods after the one before (missed frames; a gap in which the game paused, as
//     before a serve, is a pause and not counted).
//
//   node tools/measure_web.js [--program Tablo2] [--seconds 30] [--starts 5] [--presses 40]
//                             [--runs 1]
//
// Run it after tools/build-web; it reads build-web/site. tools/measure_performance.py
// measures the desktop program the same way for comparison.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const ROOT = path.dirname(__dirname);
const puppeteer = require(path.join(ROOT, 'tests', 'web', 'node_modules', 'puppeteer-core'));

const CHROMIUM = process.env.TABLO_CHROMIUM || '/usr/lib/chromium/chromium';
const SITE = process.env.TABLO_WEB_SITE || path.join(ROOT, 'build-web', 'site');
const CLOCK_TICKS = 100;  // USER_HZ, the unit of utime and stime in /proc/PID/stat
const OPENING_SECONDS = 8;  // the bats walk home and the serve follows
const LATE_FACTOR = 1.5;    // a frame this many periods after the last one missed a frame
const LONG_PAUSE_MS = 50;   // the game's pauses at least this long stop its frames
const SETTLE_SECONDS = 3;
const GREEN = [0x14, 0x32, 0x14];
const RED = [0xFF, 0, 0];
// A column through the left bat (x 10 to 20 of the 640 x 480 picture) and how far a key is
// held at most while its effect is awaited.
const BAT_COLUMN = 15;
const KEY_HELD_MS = 250;
const DEMO_WINDOW = {width: 1920, height: 1080};
const SMALL_WINDOW = {width: 640, height: 480};
// The "Fast 3G" of Chromium's developer tools.
const FAST_3G = {latency: 562.5, download: 1.6e6 / 8 * 0.9, upload: 750e3 / 8 * 0.9};
// The prompt's text at row 10, column 20 (counted from 1) of the 8 x 16 text grid, on a
// 640 x 480 canvas.
const PROMPT_AREA = {left: 19 * 8, top: 9 * 16, width: 18 * 8, height: 16};

function options() {
  const args = process.argv.slice(2);
  const chosen = {program: 'Tablo2', seconds: 30, starts: 5, presses: 40, runs: 1};
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i].replace(/^--/, '');
    if (!(name in chosen) || args[i + 1] === undefined) {
      throw new Error('usage: measure_web.js [--program Tablo2|Tablo] [--seconds N] [--starts N]' +
                      ' [--presses N] [--runs N]');
    }
    chosen[name] = name === 'program' ? args[i + 1] : Number(args[i + 1]);
  }
  return chosen;
}

function siteSizes() {
  const rows = fs.readdirSync(SITE).sort().map((name) => {
    const data = fs.readFileSync(path.join(SITE, name));
    const brotli = zlib.brotliCompressSync(data, {
      params: {[zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY}});
    return {name, bytes: data.length, gzip: zlib.gzipSync(data, {level: 9}).length,
            brotli: brotli.length};
  });
  const total = rows.reduce((sum, row) => sum + row.gzip, 0);
  const brotli = rows.reduce((sum, row) => sum + row.brotli, 0);
  return {rows, total, brotli};
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startServer() {
  const port = await freePort();
  const server = childProcess.spawn(
      'python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', SITE],
      {stdio: 'ignore'});
  for (let i = 0; i < 100; ++i) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => resolve(socket.end() || true));
      socket.on('error', () => resolve(false));
    });
    if (up) return {server, url: `http://127.0.0.1:${port}/`};
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  server.kill();
  throw new Error('the static server did not start');
}

// Process ids of the browser and all its descendants.
function processTree(rootPid) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (error) {
      // ended meanwhile
    }
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; ++i) {
    for (const [pid, parent] of parents) {
      if (parent === tree[i]) tree.push(pid);
    }
  }
  return tree;
}

function processKind(pid) {
  try {
    const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const type = /--type=([a-z-]+)/.exec(command);
    return type ? type[1] : 'browser';
  } catch (error) {
    return 'ended';
  }
}

function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
  } catch (error) {
    return 0;
  }
}

function cpuByKind(pids) {
  const kinds = {};
  for (const pid of pids) {
    kinds[pid] = {kind: processKind(pid), seconds: cpuSeconds(pid)};
  }
  return kinds;
}

// The frames' periods; a late one missed round(period / median) - 1 frames unless the game
// paused in it.
function frameFigures(frames, pauses) {
  const gaps = frames.slice(1).map((time, i) => ({from: frames[i], to: time}));
  const periods = gaps.map((gap) => gap.to - gap.from).sort((a, b) => a - b);
  const median = periods[Math.floor(periods.length / 2)] || 0;
  const late = gaps.filter((gap) => gap.to - gap.from > LATE_FACTOR * median);
  const paused = (gap) => pauses.some((at) => at >= gap.from && at < gap.to);
  const missedIn = late.filter((gap) => !paused(gap));
  const pausedMs = late.filter(paused).reduce((sum, gap) => sum + gap.to - gap.from, 0);
  return {
    count: frames.length,
    medianMs: median,
    longestPlayMs: Math.max(0, ...gaps.filter((gap) => !paused(gap)).map((g) => g.to - g.from)),
    missed: missedIn.reduce((sum, gap) => sum + Math.round((gap.to - gap.from) / median) - 1, 0),
    lateFrames: missedIn.length,
    pauses: late.length - missedIn.length,
    pausedMs,
  };
}

// In every page before its own script: the time of the first canvas put after which the
// prompt's text shows, the times of the animation frames, when the game's long pauses (timers,
// as the program sleeps through them) began, and for the key measurement the first put after
// a key-down that moved the left bat, with whether it came inside the animation frame.
function pageHooks(area, green, red, column, longPauseMs) {
  const measure = window.tabloMeasure =
      {promptAt: 0, frames: [], pauses: [], frameOpen: false, key: null, keys: []};
  const timeout = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms, ...rest) => {
    if (ms >= longPauseMs) measure.pauses.push(performance.now());
    return timeout(callback, ms, ...rest);
  };
  // Where a point of the 640 x 480 picture lies on the canvas, which shows it at the largest
  // 4:3 size it holds, centred.
  const onCanvas = (canvas, x, y) => {
    const scale = Math.min(canvas.width / 640, canvas.height / 480);
    return [Math.floor((canvas.width - 640 * scale) / 2 + x * scale),
            Math.floor((canvas.height - 480 * scale) / 2 + y * scale), scale];
  };
  // The top row of red in the bat's column, or -1.
  const batTop = (context) => {
    const [x] = onCanvas(context.canvas, column, 0);
    const data = context.getImageData(x, 0, 1, context.canvas.height).data;
    for (let y = 0; y < context.canvas.height; ++y) {
      if (data[4 * y] === red[0] && data[4 * y + 1] === red[1] && data[4 * y + 2] === red[2]) {
        return y;
      }
    }
    return -1;
  };
  let lastContext = null;
  window.addEventListener('keydown', (event) => {
    if (!event.repeat && lastContext && event.key.startsWith('Arrow')) {
      measure.key = {down: event.timeStamp, top: batTop(lastContext)};
    }
  }, true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    put.apply(this, args);
    lastContext = this;
    if (measure.key && batTop(this) !== measure.key.top) {
      measure.keys.push({ms: performance.now() - measure.key.down, inFrame: measure.frameOpen});
      measure.key = null;
    }
    if (measure.promptAt !== 0) return;
    const [left, top, scale] = onCanvas(this.canvas, area.left, area.top);
    const data = this.getImageData(left, top, Math.ceil(area.width * scale),
                                   Math.ceil(area.height * scale)).data;
    for (let i = 0; i < data.length; i += 4) {
      const isGreen = data[i] === green[0] && data[i + 1] === green[1] && data[i + 2] === green[2];
      const isBlack = data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0;
      if (!isGreen && !isBlack) {
        measure.promptAt = performance.now();
        return;
      }
    }
  };
  // An animation frame is open from its callbacks until the first task after its paint.
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => frame((time) => {
    measure.frames.push(time);
    if (!measure.frameOpen) {
      measure.frameOpen = true;
      timeout(() => { measure.frameOpen = false; }, 0);
    }
    callback(time);
  });
}

// The floor pages: no page can do less for the same thing.
const FLOOR_PAGES = {
  blank: '<!DOCTYPE html><title>blank</title><body style="background:#000"></body>',
  // Follows the animation frames and does nothing in them.
  frames: `<!DOCTYPE html><title>frames</title><body style="background:#000"><script>
    requestAnimationFrame(function next() { requestAnimationFrame(next); });
    </script></body>`,
  // Each animation frame reads the arrow keys held, moves a bat and puts the whole 640 x 480
  // picture on a canvas the size of the page.
  put: `<!DOCTYPE html><title>put</title>
    <body style="margin:0;background:#000;overflow:hidden">
    <canvas id="c" width="640" height="480" style="display:block"></canvas><script>
    const context = document.getElementById('c').getContext('2d');
    const image = context.createImageData(640, 480);
    const held = {};
    addEventListener('keydown', (e) => { held[e.key] = true; });
    addEventListener('keyup', (e) => { held[e.key] = false; });
    let batY = 200;
    requestAnimationFrame(function step() {
      batY = Math.max(10, Math.min(390, batY + (held.ArrowDown ? 5 : 0) - (held.ArrowUp ? 5 : 0)));
      const pixels = new Uint32Array(image.data.buffer);
      pixels.fill(0xFF143214);
      for (let y = batY; y < batY + 80; ++y) pixels.fill(0xFF0000FF, y * 640 + 10, y * 640 + 20);
      context.putImageData(image, 0, 0);
      requestAnimationFrame(step);
    });
    </script></body>`,
};

// Where the floor pages seem to come from: the site's server.
let floorUrl = 'http://127.0.0.1/';

async function launch(size) {
  const args = ['--autoplay-policy=no-user-gesture-required',
                `--window-size=${size.width},${size.height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: CHROMIUM, headless: 'new', args});
}

// A page of the site (`url`) or a floor page (`floor`), with the hooks in place.
async function openPage(browser, {url, floor, size = SMALL_WINDOW, network}) {
  const context = await browser.createIncognitoBrowserContext();
  const page = await context.newPage();
  await page.setViewport({...size, deviceScaleFactor: 1});
  await page.evaluateOnNewDocument(pageHooks, PROMPT_AREA, GREEN, RED, BAT_COLUMN,
                                   LONG_PAUSE_MS);
  if (network) await page.emulateNetworkConditions(network);
  if (floor) {
    // Served as if from the site's server, so that the hooks go in as into the game's page.
    await page.setRequestInterception(true);
    page.on('request', (request) => request.respond(
        {status: 200, contentType: 'text/html', body: FLOOR_PAGES[floor]}));
    await page.goto(`${floorUrl}floor-${floor}.html`, {waitUntil: 'load'});
  } else {
    await page.goto(url, {waitUntil: 'load'});
  }
  return {context, page};
}

async function waitFor(page, expression, what, seconds = 30) {
  try {
    await page.waitForFunction(expression, {timeout: seconds * 1000, polling: 20});
  } catch (error) {
    throw new Error(`no ${what} after ${seconds} s`);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function firstPromptTimes(browser, url, starts) {
  const times = [];
  for (let i = 0; i < starts; ++i) {
    const {context, page} = await openPage(browser, {url});
    await waitFor(page, 'window.tabloMeasure.promptAt > 0', 'playfield prompt');
    times.push(await page.evaluate('window.tabloMeasure.promptAt'));
    await context.close();
  }
  return times;
}

// On a slow link: how long after the page's HTML came something was painted, and the prompt.
async function slowLinkStart(browser, url) {
  const {context, page} = await openPage(browser, {url, network: FAST_3G});
  await waitFor(page, 'window.tabloMeasure.promptAt > 0', 'playfield prompt on Fast 3G', 120);
  const times = await page.evaluate(() => {
    const navigation = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return {html: navigation.responseEnd, paint: paint ? paint.startTime : NaN,
            prompt: window.tabloMeasure.promptAt};
  });
  await context.close();
  return times;
}

async function answerForDemo(page, mode = '0') {
  await waitFor(page, 'window.tabloMeasure.promptAt > 0', 'playfield prompt');
  await page.keyboard.press('1');
  await page.keyboard.press('Enter');
  // The demo/game question is a prompt too: its pauses put no animation frames.
  await sleep(1500);
  await page.keyboard.press(mode);
  await page.keyboard.press('Enter');
  await waitFor(page, 'window.tabloMeasure.frames.length > 60', 'play');
  await sleep(OPENING_SECONDS * 1000);
}

// Key to canvas: an arrow key held until the bat moved, up and down in turn, at random
// phases of the frame.
async function keyToCanvas(browser, target, presses) {
  const {context, page} = await openPage(browser, target);
  if (!target.floor) await answerForDemo(page, '1');
  await sleep(500);
  for (let i = 0; i < presses; ++i) {
    const key = i % 2 === 0 ? 'ArrowUp' : 'ArrowDown';
    await page.keyboard.down(key);
    const start = Date.now();
    while (Date.now() - start < KEY_HELD_MS &&
           await page.evaluate('window.tabloMeasure.key !== null')) {
      await sleep(5);
    }
    await page.keyboard.up(key);
    await page.evaluate('window.tabloMeasure.key = null');
    await sleep(100 + Math.random() * 50);
  }
  const keys = await page.evaluate('window.tabloMeasure.keys');
  await context.close();
  return keys;
}

function quantile(sorted, q) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN;
}

function keyLine(name, keys, presses) {
  const ms = keys.map((k) => k.ms).sort((a, b) => a - b);
  const inFrame = keys.filter((k) => k.inFrame).length;
  return `  ${name.padEnd(8)} median ${quantile(ms, 0.5).toFixed(1)} ms, p90 ` +
         `${quantile(ms, 0.9).toFixed(1)} ms (${ms.length} of ${presses} presses seen, ` +
         `${inFrame} put inside the animation frame)`;
}

// The CPU of all the browser's processes over `seconds`, after `prepare` has brought the page
// to the state to measure; a fresh browser for each.
async function cpuWindow(target, seconds, prepare) {
  const browser = await launch(target.size || SMALL_WINDOW);
  try {
    const {page} = await openPage(browser, target);
    // A first visit fetches the whole site once more into the service worker's cache: the
    // window measures the visit after that has settled.
    if (!target.floor) {
      await waitFor(page, 'navigator.serviceWorker.controller !== null', 'the service worker');
    }
    await prepare(page, browser);
    await sleep(SETTLE_SECONDS * 1000);
    const pids = processTree(browser.process().pid);
    const before = cpuByKind(pids);
    const firstFrame = await page.evaluate('window.tabloMeasure.frames.length');
    const started = process.hrtime.bigint();
    await sleep(seconds * 1000);
    const wall = Number(process.hrtime.bigint() - started) / 1e9;
    const after = cpuByKind(pids);
    const frames = (await page.evaluate('window.tabloMeasure.frames')).slice(firstFrame);
    const pauses = await page.evaluate('window.tabloMeasure.pauses');
    const cpu = {};
    for (const pid of pids) {
      const kind = before[pid].kind;
      cpu[kind] = (cpu[kind] || 0) + (after[pid].seconds - before[pid].seconds) / wall;
    }
    const total = Object.values(cpu).reduce((sum, share) => sum + share, 0);
    return {wall, frames, pauses, cpu, total};
  } finally {
    await browser.close();
  }
}

function cpuLine(name, window) {
  const kinds = Object.entries(window.cpu).map(([kind, share]) =>
    `${kind} ${(100 * share).toFixed(1)}%`);
  return `  ${name.padEnd(22)} ${(100 * window.total).toFixed(2)}% (${kinds.join(', ')})`;
}

const ratio = (a, b) => `${(a.total / b.total).toFixed(2)} x`;

const nothing = async () => {};
// Another tab over the page hides it.
const hide = async (page, browser) => {
  await (await page.browserContext().newPage()).goto('about:blank');
  await waitFor(page, 'document.visibilityState === "hidden"', 'the page hidden');
};

async function main() {
  const chosen = options();
  const sizes = siteSizes();
  console.log('site (gzip -9, brotli at its best):');
  for (const row of sizes.rows) {
    console.log(`  ${row.name.padEnd(22)} ${String(row.bytes).padStart(8)} B  ` +
                `${String(row.gzip).padStart(8)} B gzip ${String(row.brotli).padStart(8)} B brotli`);
  }
  console.log(`  all together   ${(sizes.total / 1024).toFixed(1)} KiB gzip, ` +
              `${(sizes.brotli / 1024).toFixed(1)} KiB brotli`);

  const {server, url} = await startServer();
  floorUrl = url;
  const game = {url: `${url}?program=${chosen.program}`};
  try {
    const browser = await launch(SMALL_WINDOW);
    try {
      const starts = await firstPromptTimes(browser, game.url, chosen.starts);
      const sorted = [...starts].sort((a, b) => a - b);
      console.log(`first prompt after navigation: median ${quantile(sorted, 0.5).toFixed(0)} ms` +
                  ` (${starts.map((t) => t.toFixed(0)).join(', ')} ms)`);
      const slow = await slowLinkStart(browser, game.url);
      console.log(`Fast 3G: the HTML after ${slow.html.toFixed(0)} ms, first paint ` +
                  `${(slow.paint - slow.html).toFixed(0)} ms after it, the prompt after ` +
                  `${slow.prompt.toFixed(0)} ms`);
      console.log('key to canvas (key-down to the put that shows the bat moved):');
      const gameKeys = await keyToCanvas(browser, game, chosen.presses);
      console.log(keyLine('game', gameKeys, chosen.presses));
      const floorKeys = await keyToCanvas(browser, {floor: 'put'}, chosen.presses);
      console.log(keyLine('floor', floorKeys, chosen.presses));
    } finally {
      await browser.close();
    }

    // The shares at these sizes move by a good part of themselves from run to run: each
    // comparison is made `runs` times, each time beside its floor, and the medians count.
    const ratios = {'demo / put floor': [], 'prompt / blank': [], 'hidden / hidden blank': []};
    let firstDemo = null;
    for (let run = 1; run <= chosen.runs; ++run) {
      console.log(`CPU of one core, all the browser's processes, ${chosen.seconds} s each` +
                  (chosen.runs > 1 ? `, run ${run} of ${chosen.runs}:` : ':'));
      const demo = await cpuWindow({...game, size: DEMO_WINDOW}, chosen.seconds,
                                   (page) => answerForDemo(page));
      const putFloor =
          await cpuWindow({floor: 'put', size: DEMO_WINDOW}, chosen.seconds, nothing);
      const framesFloor =
          await cpuWindow({floor: 'frames', size: DEMO_WINDOW}, chosen.seconds, nothing);
      console.log(cpuLine('demo', demo));
      console.log(cpuLine('put floor', putFloor));
      console.log(cpuLine('frames floor', framesFloor));
      console.log(`  demo / put floor: ${ratio(demo, putFloor)}`);
      const prompt = await cpuWindow(game, chosen.seconds, (page) =>
        waitFor(page, 'window.tabloMeasure.promptAt > 0', 'playfield prompt'));
      const blank = await cpuWindow({floor: 'blank'}, chosen.seconds, nothing);
      console.log(cpuLine('prompt', prompt));
      console.log(cpuLine('blank page', blank));
      console.log(`  prompt / blank: ${ratio(prompt, blank)}`);
      const hidden = await cpuWindow(game, chosen.seconds, async (page, browser) => {
        await answerForDemo(page);
        await hide(page, browser);
      });
      const hiddenBlank = await cpuWindow({floor: 'blank'}, chosen.seconds, hide);
      console.log(cpuLine('demo, hidden', hidden));
      console.log(cpuLine('blank page, hidden', hiddenBlank));
      console.log(`  hidden / hidden blank: ${ratio(hidden, hiddenBlank)}; the hidden game's ` +
                  `animation frames: ${hidden.frames.length}`);
      ratios['demo / put floor'].push(demo.total / putFloor.total);
      ratios['prompt / blank'].push(prompt.total / blank.total);
      ratios['hidden / hidden blank'].push(hidden.total / hiddenBlank.total);
      firstDemo = firstDemo || demo;
    }
    if (chosen.runs > 1) {
      console.log(`medians of ${chosen.runs} runs:`);
      for (const [name, values] of Object.entries(ratios)) {
        const sorted = [...values].sort((a, b) => a - b);
        console.log(`  ${name.padEnd(22)} ${quantile(sorted, 0.5).toFixed(2)} x ` +
                    `(${values.map((v) => v.toFixed(2)).join(', ')})`);
      }
    }

    const demo = firstDemo;
    const frames = frameFigures(demo.frames, demo.pauses);
    const playing = demo.wall - frames.pausedMs / 1000;
    console.log(`demo frames of the first run, ${demo.wall.toFixed(1)} s: ${frames.count} ` +
                `frames, ${frames.pauses} ` +
                `pauses of the game (${(frames.pausedMs / 1000).toFixed(1)} s); in play ` +
                `${(frames.count / playing).toFixed(1)} frames/s, median period ` +
                `${frames.medianMs.toFixed(2)} ms, longest ${frames.longestPlayMs.toFixed(1)} ms, ` +
                `${frames.missed} missed frames in ${frames.lateFrames} late ones`);
    console.log(`load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}, ` +
                `${os.cpus().length} cores`);
  } finally {
    server.kill();
  }
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
