// Drives one page of the site in headless Chromium for the Python page tests:
//   node page_driver.js URL WIDTH HEIGHT DEVICE_SCALE [touch]
// ("touch": a phone's page, with a touch screen and a mobile viewport)
// then one JSON command a line on standard input, one JSON answer a line on standard output:
// those every page answers (driver_common.js: canvas, press, down, up, eval, console) and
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
const {launchChromium, keepConsole, answerPageCommand, serveCommands, runDriver} =
    require('./driver_common');

let cover = null;

async function answer(page, browser, lines, command) {
  const common = await answerPageCommand(page, lines, command);
  if (common !== undefined) return common;
  switch (command.op) {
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
  const browser = await launchChromium(width, height);
  const lines = [];
  const page = await browser.newPage();
  keepConsole(page, lines);
  await page.setViewport({width: Number(width), height: Number(height),
                          deviceScaleFactor: Number(scale), isMobile: touch, hasTouch: touch});
  await page.goto(url, {waitUntil: 'load'});
  await serveCommands((command) => answer(page, browser, lines, command));
  await browser.close();
}

runDriver(main);
