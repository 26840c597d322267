// Opens a page of the site in headless Chromium at a given size and waits until its canvas
// shows an expected picture: node shoot_canvas.js URL WIDTH HEIGHT EXPECTED MASK OUT TIMEOUT_S
// EXPECTED holds WIDTH x HEIGHT RGB pixels, MASK one byte per pixel (1: compared). Writes the
// canvas's last RGB pixels to OUT and the page's console to standard error; exit status 0 when
// the picture came, 1 when the time ran out, 2 when the browser or the page failed.
'use strict';
const fs = require('fs');
const {launchChromium, keepConsole, runDriver} = require('./driver_common');

const POLL_MS = 50;

// In the page: how many compared pixels of the canvas differ from the expected ones, and the
// canvas's RGB pixels as base64 when asked.
function comparePicture(expected, mask, dump) {
  const canvas = document.getElementById('screen');
  if (!canvas || canvas.width === 0) return {wrong: -1};
  const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const want = window.tabloExpected || (window.tabloExpected = Uint8Array.from(atob(expected), (c) => c.charCodeAt(0)));
  const used = window.tabloMask || (window.tabloMask = Uint8Array.from(atob(mask), (c) => c.charCodeAt(0)));
  let wrong = 0;
  if (want.length / 3 !== canvas.width * canvas.height) return {wrong: -2, width: canvas.width, height: canvas.height};
  for (let i = 0, n = used.length; i < n; ++i) {
    if (used[i] && (rgba[4 * i] !== want[3 * i] || rgba[4 * i + 1] !== want[3 * i + 1] ||
                    rgba[4 * i + 2] !== want[3 * i + 2])) {
      ++wrong;
    }
  }
  let pixels = '';
  if (dump) {
    const rgb = new Uint8Array(used.length * 3);
    for (let i = 0; i < used.length; ++i) {
      rgb[3 * i] = rgba[4 * i];
      rgb[3 * i + 1] = rgba[4 * i + 1];
      rgb[3 * i + 2] = rgba[4 * i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    pixels = btoa(text);
  }
  return {wrong, pixels, width: canvas.width, height: canvas.height};
}

async function main() {
  const [url, width, height, expectedFile, maskFile, outFile, timeoutText] = process.argv.slice(2);
  const expected = fs.readFileSync(expectedFile).toString('base64');
  const mask = fs.readFileSync(maskFile).toString('base64');
  const browser = await launchChromium(width, height);
  let status = 1;
  try {
    const page = await browser.newPage();
    keepConsole(page, []);
    await page.setViewport({width: Number(width), height: Number(height), deviceScaleFactor: 1});
    const started = Date.now();
    await page.goto(url, {waitUntil: 'load'});
    const deadline = started + Number(timeoutText) * 1000;
    let result = {wrong: -1};
    while (Date.now() < deadline) {
      result = await page.evaluate(comparePicture, expected, mask, false);
      if (result.wrong === 0) {
        status = 0;
        process.stderr.write(`picture after ${Date.now() - started} ms\n`);
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
    result = await page.evaluate(comparePicture, expected, mask, true);
    if (result.pixels) fs.writeFileSync(outFile, Buffer.from(result.pixels, 'base64'));
    process.stderr.write(`canvas ${result.width} x ${result.height}, ${result.wrong} pixels differ\n`);
  } finally {
    await browser.close();
  }
  return status;
}

runDriver(main);
