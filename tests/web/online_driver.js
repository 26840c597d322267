// Drives several pages of the site in one headless Chromium, each in a window of its own (a
// tab behind another is hidden, and a hidden page holds its game), for the online play tests:
//   node online_driver.js WIDTH HEIGHT
// then one JSON command a line on standard input, one JSON answer a line on standard output:
//   {"op": "open", "url"}                  {"page": N}: a new window with the page
//   {"op": "close", "page"}                closes the page's window, as a player closes a tab
// and, with "page": N, those every page answers (driver_common.js: canvas, press, down, up,
// eval, console). An answer with "error" tells a failed command. The pages' consoles also go
// to stderr.
'use strict';
const {launchChromium, keepConsole, answerPageCommand, serveCommands, runDriver} =
    require('./driver_common');

async function openWindow(browser, width, height, url, pages) {
  const session = await browser.target().createCDPSession();
  const {targetId} = await session.send('Target.createTarget',
                                        {url: 'about:blank', newWindow: true, width, height});
  await session.detach();
  const target = await browser.waitForTarget((t) => t._targetId === targetId);
  const page = await target.page();
  const index = pages.length;
  const entry = {page, lines: []};
  pages.push(entry);
  keepConsole(page, entry.lines, String(index));
  await page.setViewport({width, height});
  await page.goto(url, {waitUntil: 'load'});
  return index;
}

async function answer(browser, width, height, pages, command) {
  if (command.op === 'open') {
    return {page: await openWindow(browser, width, height, command.url, pages)};
  }
  const entry = pages[command.page];
  if (!entry) return {error: `no page ${command.page}`};
  const {page} = entry;
  const common = await answerPageCommand(page, entry.lines, command);
  if (common !== undefined) return common;
  if (command.op === 'close') {
    await page.close({runBeforeUnload: false});
    return {};
  }
  return {error: `unknown command ${command.op}`};
}

async function main() {
  const [width, height] = process.argv.slice(2).map(Number);
  const browser = await launchChromium(width, height);
  const pages = [];
  await serveCommands((command) => answer(browser, width, height, pages, command));
  await browser.close();
}

runDriver(main);
