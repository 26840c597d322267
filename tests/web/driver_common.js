// What the page tests' drivers share (page_driver.js, online_driver.js): Debian's Chromium
// started headless through puppeteer-core, a page's console kept and copied to stderr, the
// commands every page answers, and the loop of one JSON command a line on standard input, one
// JSON answer a line on standard output. The commands every page answers:
//   {"op": "canvas"}                     {"width", "height", "rgb": base64}
//   {"op": "press"|"down"|"up", "key"}   a key by puppeteer's name ("1", "Enter", "ArrowUp")
//   {"op": "eval", "expression"}         {"value"}: the expression's value in the page
//   {"op": "console"}                    {"lines"}: the page's console so far
// An answer with "error" tells a failed command.
'use strict';
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.TABLO_CHROMIUM || '/usr/lib/chromium/chromium';

function launchChromium(width, height) {
  const args = ['--autoplay-policy=no-user-gesture-required', `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: CHROMIUM, headless: 'new', args});
}

// Keeps the page's console lines in `lines` and copies them and the page's errors to stderr,
// marked with `label` where a driver has several pages.
function keepConsole(page, lines, label = '') {
  const mark = label === '' ? '' : ` ${label}`;
  page.on('console', (message) => {
    lines.push(message.text());
    process.stderr.write(`console${mark}: ${message.text()}\n`);
  });
  page.on('pageerror', (error) => process.stderr.write(`page error${mark}: ${error.message}\n`));
}

// The canvas's RGB pixels as base64, read in the page.
function canvasPixels() {
  const canvas = document.getElementById('screen');
  if (!canvas || canvas.width === 0) return {width: 0, height: 0, rgb: ''};
  const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const rgb = new Uint8Array(canvas.width * canvas.height * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  let text = '';
  for (let i = 0; i < rgb.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
  }
  return {width: canvas.width, height: canvas.height, rgb: btoa(text)};
}

// The answer to one of the commands every page answers; undefined for another command.
async function answerPageCommand(page, lines, command) {
  switch (command.op) {
    case 'canvas':
      return page.evaluate(canvasPixels);
    case 'press':
      await page.keyboard.press(command.key);
      return {};
    case 'down':
      await page.keyboard.down(command.key);
      return {};
    case 'up':
      await page.keyboard.up(command.key);
      return {};
    case 'eval':
      return {value: await page.evaluate(command.expression)};
    case 'console':
      return {lines};
    default:
      return undefined;
  }
}

// Says it is ready, then answers each command line with `answer(command)` until standard input
// ends.
async function serveCommands(answer) {
  process.stdout.write(`${JSON.stringify({ready: true})}\n`);
  const input = readline.createInterface({input: process.stdin});
  for await (const line of input) {
    let reply;
    try {
      reply = await answer(JSON.parse(line));
    } catch (error) {
      reply = {error: String(error.stack || error)};
    }
    process.stdout.write(`${JSON.stringify(reply)}\n`);
  }
}

// Runs the driver's main and ends the process with the status it gives (0 when it gives
// none), or with status 2 when it failed.
function runDriver(main) {
  main().then((status) => process.exit(status ?? 0), (error) => {
    process.stderr.write(`${error.stack || error}\n`);
    process.exit(2);
  });
}

module.exports = {launchChromium, keepConsole, answerPageCommand, serveCommands, runDriver};
