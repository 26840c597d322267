// Drives several pages of the site in one headless Chromium, each in a window of its own (a
// tab behind another is hidden, and a hidden page holds its game), for the online play tests:
//   node online_driver.js WIDTH HEIGHT
// then one JSON command a line on standard input, one JSON answer a line on standard output:
//   {"op": "open", "url"}                  {"page": N}: a new window with the page
//   {"op": "press"|"down"|"up", "page", "key"}
//   {"op": "eval", "page", "expression"}   {"value"}
//   {"op": "console", "page"}              {"lines"}
//   {"op": "close", "page"}                closes the page's window, as a player closes a tab
// An answer with "error" tells a failed command. The pages' consoles also go to stderr.
'use strict';
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.TABLO_CHROMIUM || '/usr/lib/chromium/chromium';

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
  page.on('console', (message) => {
    entry.lines.push(message.text());
    process.stderr.write(`console ${index}: ${message.text()}\n`);
  });
  page.on('pageerror', (error) => process.stderr.write(`page error ${index}: ${error.message}\n`));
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
  switch (command.op) {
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
      return {lines: entry.lines};
    case 'close':
      await page.close({runBeforeUnload: false});
      return {};
    default:
      return {error: `unknown command ${command.op}`};
  }
}

async function main() {
  const [width, height] = process.argv.slice(2).map(Number);
  const args = ['--autoplay-policy=no-user-gesture-required', `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: 'new', args});
  const pages = [];
  process.stdout.write(`${JSON.stringify({ready: true})}\n`);
  const input = readline.createInterface({input: process.stdin});
  for await (const line of input) {
    let reply;
    try {
      reply = await answer(browser, width, height, pages, JSON.parse(line));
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
