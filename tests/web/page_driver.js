// Drives one page of the site in headless Chromium for the Python page tests:
//   node page_driver.js URL WIDTH HEIGHT DEVICE_SCALE [touch]
// ("touch": a phone's page, with a touch screen and a mobile viewport)
// then one JSON command a line on standard input, one JSON answer a line on standard output:
//   {"op": "canvas"}                     {"width", "height", "rgb": base64}
//   {"op": "press"|"down"|"up", "key"}   a key by puppeteer's name ("1", "Enter", "ArrowUp")
//   {"op": "eval", "expression"}         {"value"}: the expression's value in the page
//   {"op": "console"}                    {"lines"}: the page's console so far
//   {"op": "pids"}                       {"browser"}: the browser's process id
//   {"op": "hide"} / {"op": "show"}      opens a tab over the page (which hides it) / closes it
//   {"op": "touch", "phase", "x", "y"}   a finger down ("start"), moved ("move") or lifted
//                                        ("end") at x, y of the page (CSS pixels)
//   {"op": "tap", "selector"}            a finger's tap on the middle of the element
//   {"op": "screenshot", "path"}         the whole page as a PNG file
//   {"op": "offline"}                    no network and no HTTP cache from now on
//   {"op": "reload"}                     loads the page again
// An answer with "error" tells a failed command. The page's console also goes to stderr.
'use strict';
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.TABLO_CHROMIUM || '/usr/lib/chromium/chromium';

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

let cover = null;

async function answer(page, browser, lines, command) {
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
    case 'pids':
      return {browser: browser.process().pid};
    case 'touch':
      if (command.phase === 'start') await page.touchscreen.touchStart(command.x, command.y);
      if (command.phase === 'move') await page.touchscreen.touchMove(command.x, command.y);
      if (command.phase === 'end') await page.touchscreen.touchEnd();
      return {};
    case 'tap': {
      const box = await (await page.$(command.selector)).boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      return {};
    }
    case 'screenshot':
      await page.screenshot({path: command.path});
      return {};
    case 'offline':
      await page.setCacheEnabled(false);
      await page.setOfflineMode(true);
      return {};
    case 'reload':
      await page.reload({waitUntil: 'load'});
      return {};
    case 'hide':
      cover = cover || await browser.newPage();
      return {};
    case 'show':
      if (cover) await cover.close();
      cover = null;
      await page.bringToFront();
      return {};
    default:
      return {error: `unknown command ${command.op}`};
  }
}

async function main() {
  const [url, width, height, scale, kind] = process.argv.slice(2);
  const touch = kind === 'touch';
  const args = ['--autoplay-policy=no-user-gesture-required', `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: 'new', args});
  const lines = [];
  const page = await browser.newPage();
  page.on('console', (message) => {
    lines.push(message.text());
    process.stderr.write(`console: ${message.text()}\n`);
  });
  page.on('pageerror', (error) => process.stderr.write(`page error: ${error.message}\n`));
  await page.setViewport({width: Number(width), height: Number(height),
                          deviceScaleFactor: Number(scale), isMobile: touch, hasTouch: touch});
  await page.goto(url, {waitUntil: 'load'});
  process.stdout.write(`${JSON.stringify({ready: true})}\n`);
  const input = readline.createInterface({input: process.stdin});
  for await (const line of input) {
    let reply;
    try {
      reply = await answer(page, browser, lines, JSON.parse(line));
    } catch (error) {
      reply = {error: String(error.stack || error)};
    }
    process.stdout.write(`${JSON.stringify(reply)}\n`);
  }
  await browser.close();
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(2);
});
