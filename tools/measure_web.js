#!/usr/bin/env node
// Measures the browser build in headless Chromium, served by a plain static server:
//   - the site's size, each file and all together, as gzip (level 9) would send it;
//   - the time from the page's navigation to the first canvas put that shows the playfield
//     prompt (median of several fresh pages);
//   - over a window of demo play: the game's animation frames, those that came later than
//     1.5 frame periods after the one before (missed frames; a gap in which the game paused,
//     as before a serve, is a pause and not counted), and the CPU time of the browser's
//     processes (the tab's renderer, the GPU process, the browser itself and the rest) as a
//     share of one core.
//
//   node tools/measure_web.js [--program Tablo2] [--seconds 60] [--starts 5]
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
const GREEN = [0x14, 0x32, 0x14];
// The prompt's text at row 10, column 20 (counted from 1) of the 8 x 16 text grid, on a
// 640 x 480 canvas.
const PROMPT_AREA = {left: 19 * 8, top: 9 * 16, width: 18 * 8, height: 16};

function options() {
  const args = process.argv.slice(2);
  const chosen = {program: 'Tablo2', seconds: 60, starts: 5};
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i].replace(/^--/, '');
    if (!(name in chosen) || args[i + 1] === undefined) {
      throw new Error('usage: measure_web.js [--program Tablo2|Tablo] [--seconds N] [--starts N]');
    }
    chosen[name] = name === 'program' ? args[i + 1] : Number(args[i + 1]);
  }
  return chosen;
}

function siteSizes() {
  const rows = fs.readdirSync(SITE).sort().map((name) => {
    const data = fs.readFileSync(path.join(SITE, name));
    return {name, bytes: data.length, gzip: zlib.gzipSync(data, {level: 9}).length};
  });
  const total = rows.reduce((sum, row) => sum + row.gzip, 0);
  return {rows, total};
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

// In every page before its own script: the time of the first canvas put after which the
// prompt's text shows, the times of the game's animation frames, and when its long pauses
// (timers, as the program sleeps through them) began.
function pageHooks(area, green, longPauseMs) {
  window.tabloMeasure = {promptAt: 0, frames: [], pauses: []};
  const timeout = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms, ...rest) => {
    if (ms >= longPauseMs) window.tabloMeasure.pauses.push(performance.now());
    return timeout(callback, ms, ...rest);
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    put.apply(this, args);
    const measure = window.tabloMeasure;
    if (measure.promptAt !== 0) return;
    const data = this.getImageData(area.left, area.top, area.width, area.height).data;
    for (let i = 0; i < data.length; i += 4) {
      const isGreen = data[i] === green[0] && data[i + 1] === green[1] && data[i + 2] === green[2];
      const isBlack = data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0;
      if (!isGreen && !isBlack) {
        measure.promptAt = performance.now();
        return;
      }
    }
  };
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => frame((time) => {
    window.tabloMeasure.frames.push(time);
    callback(time);
  });
}

async function openPage(browser, url) {
  const context = await browser.createIncognitoBrowserContext();
  const page = await context.newPage();
  await page.setViewport({width: 640, height: 480, deviceScaleFactor: 1});
  await page.evaluateOnNewDocument(pageHooks, PROMPT_AREA, GREEN, LONG_PAUSE_MS);
  await page.goto(url, {waitUntil: 'load'});
  return {context, page};
}

async function waitFor(page, expression, what, seconds = 30) {
  try {
    await page.waitForFunction(expression, {timeout: seconds * 1000, polling: 20});
  } catch (error) {
    throw new Error(`no ${what} after ${seconds} s`);
  }
}

async function firstPromptTimes(browser, url, starts) {
  const times = [];
  for (let i = 0; i < starts; ++i) {
    const {context, page} = await openPage(browser, url);
    await waitFor(page, 'window.tabloMeasure.promptAt > 0', 'playfield prompt');
    times.push(await page.evaluate('window.tabloMeasure.promptAt'));
    await context.close();
  }
  return times;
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

async function demoWindow(browser, url, seconds) {
  const {context, page} = await openPage(browser, url);
  await waitFor(page, 'window.tabloMeasure.promptAt > 0', 'playfield prompt');
  await page.keyboard.press('1');
  await page.keyboard.press('Enter');
  // The demo/game question is a prompt too: its pauses put no animation frames.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await page.keyboard.press('0');
  await page.keyboard.press('Enter');
  await waitFor(page, 'window.tabloMeasure.frames.length > 60', 'demo play');
  await new Promise((resolve) => setTimeout(resolve, OPENING_SECONDS * 1000));

  const pids = processTree(browser.process().pid);
  const before = cpuByKind(pids);
  const firstFrame = await page.evaluate('window.tabloMeasure.frames.length');
  const started = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  const after = cpuByKind(pids);
  const frames = (await page.evaluate('window.tabloMeasure.frames')).slice(firstFrame);
  const pauses = await page.evaluate('window.tabloMeasure.pauses');
  await context.close();

  const cpu = {};
  for (const pid of pids) {
    const kind = before[pid].kind;
    cpu[kind] = (cpu[kind] || 0) + (after[pid].seconds - before[pid].seconds) / wall;
  }
  return {wall, frames, pauses, cpu};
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

async function main() {
  const chosen = options();
  const sizes = siteSizes();
  console.log('site (gzip -9):');
  for (const row of sizes.rows) {
    console.log(`  ${row.name.padEnd(14)} ${String(row.bytes).padStart(8)} B  ` +
                `${String(row.gzip).padStart(8)} B gzip`);
  }
  console.log(`  all together   ${(sizes.total / 1024).toFixed(1)} KiB gzip`);

  const {server, url} = await startServer();
  const args = ['--autoplay-policy=no-user-gesture-required', '--window-size=640,480'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: 'new', args});
  try {
    const address = `${url}?program=${chosen.program}`;
    const starts = await firstPromptTimes(browser, address, chosen.starts);
    const sorted = [...starts].sort((a, b) => a - b);
    console.log(`first prompt after navigation: median ${sorted[sorted.length >> 1].toFixed(0)} ms` +
                ` (${starts.map((t) => t.toFixed(0)).join(', ')} ms)`);

    const demo = await demoWindow(browser, address, chosen.seconds);
    const frames = frameFigures(demo.frames, demo.pauses);
    const playing = demo.wall - frames.pausedMs / 1000;
    console.log(`demo, ${demo.wall.toFixed(1)} s: ${frames.count} frames, ${frames.pauses} ` +
                `pauses of the game (${(frames.pausedMs / 1000).toFixed(1)} s); in play ` +
                `${(frames.count / playing).toFixed(1)} frames/s, median period ` +
                `${frames.medianMs.toFixed(2)} ms, longest ${frames.longestPlayMs.toFixed(1)} ms, ` +
                `${frames.missed} missed frames in ${frames.lateFrames} late ones`);
    const total = Object.values(demo.cpu).reduce((sum, share) => sum + share, 0);
    const kinds = Object.entries(demo.cpu).map(([kind, share]) =>
      `${kind} ${(100 * share).toFixed(1)}%`);
    console.log(`CPU of one core: all processes ${(100 * total).toFixed(1)}% (${kinds.join(', ')})`);
    console.log(`load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}, ` +
                `${os.cpus().length} cores`);
  } finally {
    await browser.close();
    server.kill();
  }
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
