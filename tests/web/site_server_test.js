// The site server alone, on loopback: the rooms of online play (made, joined, the signals passed
// between the two pages, forgotten at the start, full for a third page), the checks of every
// message (malformed, out of turn, oversized, too many), the limits and time-outs, one log line
// per room, and the static files (compressed when asked, nothing outside the site).
//   node site_server_test.js   (status 77 when the server's npm package is not installed, unless
//                               TABLO_WEB_REQUIRED is set, as ./test does)
'use strict';

const path = require('path');
const SERVER_DIR = path.join(__dirname, '..', '..', 'platform', 'web', 'server');
let WebSocket;
try {
  WebSocket = require(path.join(SERVER_DIR, 'node_modules', 'ws'));
} catch (e) {
  const reason = 'no ws in platform/web/server (npm ci there, or tools/build-web)';
  // ./test asks for every web test: there a missing library is a failure.
  console.log(`${process.env.TABLO_WEB_REQUIRED ? 'failed' : 'skipped'}: ${reason}`);
  process.exit(process.env.TABLO_WEB_REQUIRED ? 1 : 77);
}

const assert = require('assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const zlib = require('zlib');
const {test} = require('node:test');
const {createSiteServer, chooseEncoding} = require(path.join(SERVER_DIR, 'site_server'));

const WAIT_MS = 5000;

// A server on a free loopback port with its own site folder and log; `settings` go to the rooms.
async function startServer(settings = {}, more = {}) {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'tablo-site-'));
  fs.writeFileSync(path.join(site, 'index.html'), '<!DOCTYPE html><p>Tablo</p>\n'.repeat(50));
  fs.writeFileSync(path.join(site, 'Tablo2.wasm'), crypto.randomBytes(4096));
  fs.writeFileSync(path.join(site, '.hidden'), 'secret');
  const log = [];
  const {server, signalling} = createSiteServer(
      {site, ...more, signalling: {log: (line) => log.push(line), ...settings}});
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    site, log, signalling, port,
    url: `ws://127.0.0.1:${port}/signal`,
    close() {
      signalling.close();
      server.closeAllConnections();
      server.close();
      fs.rmSync(site, {recursive: true, force: true});
    },
  };
}

async function waitFor(condition, what) {
  const deadline = Date.now() + WAIT_MS;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// One page's socket: its messages in order, and how it was closed.
function connect(url, headers = {}) {
  const socket = new WebSocket(url, {headers});
  const page = {socket, messages: [], closeCode: null, taken: 0};
  socket.on('message', (data) => page.messages.push(JSON.parse(data.toString())));
  socket.on('close', (code) => { page.closeCode = code; });
  socket.on('error', () => {});
  page.opened = new Promise((resolve, reject) => {
    socket.on('open', resolve);
    socket.on('unexpected-response', (request, response) => reject(response.statusCode));
  });
  page.send = (message) =>
    socket.send(typeof message === 'string' ? message : JSON.stringify(message));
  page.next = async (what = 'a message') => {
    await waitFor(() => page.messages.length > page.taken, what);
    return page.messages[page.taken++];
  };
  page.closed = async () => {
    await waitFor(() => page.closeCode !== null, 'the socket to close');
    return page.closeCode;
  };
  return page;
}

async function host(server) {
  const page = connect(server.url);
  await page.opened;
  page.send({type: 'create'});
  const created = await page.next('the room');
  assert.equal(created.type, 'created');
  page.room = created.room;
  return page;
}

async function friend(server, room) {
  const page = connect(server.url);
  await page.opened;
  page.send({type: 'join', room});
  return page;
}

async function pair(server) {
  const h = await host(server);
  const f = await friend(server, h.room);
  assert.equal((await f.next('joined')).type, 'joined');
  assert.deepEqual(await h.next('the friend'), {type: 'peer'});
  return [h, f];
}

const OFFER = {type: 'offer', sdp: 'v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n'};
const ANSWER = {type: 'answer', sdp: 'v=0\r\no=- 3 4 IN IP4 127.0.0.1\r\n'};
const CANDIDATE = {type: 'candidate',
                   candidate: {candidate: 'candidate:1 1 udp 2113937151 x.local 5000 typ host',
                               sdpMid: '0', sdpMLineIndex: 0, usernameFragment: 'abcd'}};

test('two pages pass their signals through a room, which forgets them at the start', async () => {
  const server = await startServer();
  try {
    const [h, f] = await pair(server);
    assert.match(h.room, /^[0-9A-HJKMNP-TV-Z]{10}$/);
    h.send(OFFER);
    assert.deepEqual(await f.next('the offer'), OFFER);
    f.send(ANSWER);
    assert.deepEqual(await h.next('the answer'), ANSWER);
    f.send(CANDIDATE);
    assert.deepEqual(await h.next('the candidate'), CANDIDATE);
    h.send({type: 'candidate', candidate: null});
    assert.deepEqual(await f.next('the end of candidates'), {type: 'candidate', candidate: null});
    h.send({type: 'started'});
    for (const page of [h, f]) {
      assert.deepEqual(await page.next('the start'), {type: 'closed', reason: 'started'});
      assert.equal(await page.closed(), 1000);
    }
    await waitFor(() => server.signalling.connectionCount() === 0, 'both pages gone');
    // A third page on the same link: the game is full.
    const third = await friend(server, h.room);
    assert.deepEqual(await third.next('the refusal'), {type: 'refused', reason: 'full'});
    assert.equal(await third.closed(), 1000);
    const stranger = await friend(server, 'ABCDEFGHJK');
    assert.deepEqual(await stranger.next('the refusal'), {type: 'refused', reason: 'unknown'});
    assert.equal(server.log.length, 1);
    assert.match(server.log[0], /^room ended after [0-9.]+ s: started \(friends 1, messages 5\)$/);
    assert.ok(!server.log[0].includes(h.room), 'the log names no room code');
  } finally {
    server.close();
  }
});

test('a friend that leaves or is turned away frees the room; a host that leaves ends it',
     async () => {
       const server = await startServer();
       try {
         let [h, f] = await pair(server);
         const second = await friend(server, h.room);
         assert.deepEqual(await second.next(), {type: 'refused', reason: 'full'});
         f.socket.close();
         assert.deepEqual(await h.next('the friend gone'), {type: 'peer-left'});
         f = await friend(server, h.room);
         assert.equal((await f.next()).type, 'joined');
         assert.deepEqual(await h.next(), {type: 'peer'});
         h.send({type: 'reopen'});
         assert.deepEqual(await f.next('turned away'), {type: 'closed', reason: 'turned-away'});
         assert.equal(await f.closed(), 1000);
         f = await friend(server, h.room);
         assert.equal((await f.next()).type, 'joined');
         h.socket.close();
         assert.deepEqual(await f.next('the host gone'), {type: 'closed', reason: 'host-left'});
         await waitFor(() => server.signalling.roomCount() === 0, 'the room forgotten');
         assert.equal(server.log.length, 1);
         assert.match(server.log[0], /: the host left \(friends 3, /);
       } finally {
         server.close();
       }
     });

test('malformed or out-of-turn messages disconnect their page, and the service goes on',
     async () => {
       const server = await startServer();
       // [what, messages after the page's own hello (null: none), whose page sends them]
       const cases = [
         ['not JSON', ['{"type": '], null],
         ['not an object', ['[1, 2]'], null],
         ['a number', ['42'], null],
         ['an unknown type', [{type: 'game', frame: 1}], null],
         ['create with extra fields', [{type: 'create', room: 'ABCDEFGHJK'}], null],
         ['join with a short code', [{type: 'join', room: 'ABC'}], null],
         ['join with a code of lower case', [{type: 'join', room: 'abcdefghjk'}], null],
         ['join with letters not in codes', [{type: 'join', room: 'ABCDEFGHIO'}], null],
         ['join with a number', [{type: 'join', room: 1234567890}], null],
         ['an offer before any room', [OFFER], null],
         ['a second create', [{type: 'create'}], 'host'],
         ['a join from a host', [{type: 'join', room: 'ABCDEFGHJK'}], 'host'],
         ['an offer with no friend yet', [OFFER], 'host'],
         ['an answer from the host', [ANSWER], 'paired-host'],
         ['an offer from the friend', [OFFER], 'paired-friend'],
         ['started from the friend', [{type: 'started'}], 'paired-friend'],
         ['reopen from the friend', [{type: 'reopen'}], 'paired-friend'],
         ['an empty offer', [{type: 'offer', sdp: ''}], 'paired-host'],
         ['an offer without its text', [{type: 'offer', sdp: 7}], 'paired-host'],
         ['a candidate with an unknown field',
          [{type: 'candidate', candidate: {...CANDIDATE.candidate, address: '10.0.0.1'}}],
          'paired-friend'],
         ['a candidate with a line index out of range',
          [{type: 'candidate', candidate: {...CANDIDATE.candidate, sdpMLineIndex: -1}}],
          'paired-friend'],
         ['a binary frame', [Buffer.from([1, 2, 3])], 'paired-friend'],
       ];
       try {
         for (const [what, messages, whose] of cases) {
           let page;
           if (whose === null) {
             page = connect(server.url);
             await page.opened;
           } else if (whose === 'host') {
             page = await host(server);
           } else {
             const [h, f] = await pair(server);
             page = whose === 'paired-host' ? h : f;
           }
           for (const message of messages) {
             page.socket.send(typeof message === 'string' || Buffer.isBuffer(message)
                                  ? message
                                  : JSON.stringify(message));
           }
           await waitFor(() => page.closeCode !== null, `${what}: the page disconnected`);
           assert.equal(page.closeCode, 1008, what);
           assert.deepEqual(page.messages[page.messages.length - 1], {type: 'error'}, what);
         }
         const [h, f] = await pair(server);
         h.send(OFFER);
         assert.deepEqual(await f.next(), OFFER, 'the service serves after them');
       } finally {
         server.close();
       }
     });

test('an oversized message or one too many disconnects its page', async () => {
  const server = await startServer({maxMessageBytes: 1024, maxMessages: 6});
  try {
    const [h, f] = await pair(server);
    h.send({type: 'offer', sdp: 'x'.repeat(2000)});
    assert.equal(await h.closed(), 1009);
    assert.deepEqual(await f.next('the host gone'), {type: 'closed', reason: 'host-left'});

    const [h2, f2] = await pair(server);
    for (let i = 0; i < 6; ++i) f2.send(CANDIDATE);
    assert.equal(await f2.closed(), 1008);
    let relayed = 0;
    while (relayed < 5) {
      assert.deepEqual(await h2.next(), CANDIDATE);
      ++relayed;
    }
    assert.deepEqual(await h2.next(), {type: 'peer-left'});
    const [h3, f3] = await pair(server);
    h3.send(OFFER);
    assert.deepEqual(await f3.next(), OFFER);
  } finally {
    server.close();
  }
});

test('rooms and connections have limits; a freed place is taken again', async () => {
  const server = await startServer({maxRooms: 2, maxConnections: 4});
  try {
    const first = await host(server);
    await host(server);
    const third = connect(server.url);
    await third.opened;
    third.send({type: 'create'});
    assert.deepEqual(await third.next(), {type: 'refused', reason: 'busy'});
    assert.equal(await third.closed(), 1000);
    first.socket.close();
    await waitFor(() => server.signalling.roomCount() === 1, 'the first room gone');
    await host(server);
    const idle = connect(server.url);
    await idle.opened;
    await waitFor(() => server.signalling.connectionCount() === 3, 'three sockets');
    const fourth = connect(server.url);
    await fourth.opened;
    await assert.rejects(connect(server.url).opened, (status) => status === 503);
    idle.socket.close();
    fourth.socket.close();
    await waitFor(() => server.signalling.connectionCount() === 2, 'two sockets left');
    (await friend(server, first.room)).socket.close();
  } finally {
    server.close();
  }
});

test('a room not started in time, and a socket that never says what it wants, are closed',
     async () => {
       const server = await startServer({roomTimeoutMs: 300, helloTimeoutMs: 300});
       try {
         const [h, f] = await pair(server);
         const silent = connect(server.url);
         await silent.opened;
         for (const page of [h, f, silent]) {
           assert.deepEqual(await page.next('the time-out'), {type: 'closed', reason: 'timed-out'});
           assert.equal(await page.closed(), 1000);
         }
         assert.equal(server.signalling.roomCount(), 0);
         assert.equal(server.log.length, 1);
         assert.match(server.log[0], /: timed out \(friends 1, messages 0\)$/);
         const again = await host(server);
         assert.match(again.room, /^[0-9A-HJKMNP-TV-Z]{10}$/);
       } finally {
         server.close();
       }
     });

test('a page of another site may not use the rooms', async () => {
  const server = await startServer();
  try {
    const same = connect(server.url, {Origin: `http://127.0.0.1:${server.port}`});
    await same.opened;
    await assert.rejects(connect(server.url, {Origin: 'http://elsewhere.example'}).opened,
                         (status) => status === 404);
    await assert.rejects(connect(`ws://127.0.0.1:${server.port}/other`).opened,
                         (status) => status === 404);
  } finally {
    server.close();
  }
});

test('TURN servers with a shared secret get credentials that expire', async () => {
  const secret = 'the-shared-secret';
  const server = await startServer({
    iceServers: [{urls: 'stun:stun.example.org:3478'},
                 {urls: ['turn:turn.example.org:3478'], secret}],
  });
  try {
    const page = connect(server.url);
    await page.opened;
    page.send({type: 'create'});
    const {iceServers} = await page.next();
    assert.deepEqual(iceServers[0], {urls: 'stun:stun.example.org:3478'});
    const turn = iceServers[1];
    assert.deepEqual(turn.urls, ['turn:turn.example.org:3478']);
    assert.equal(turn.secret, undefined, 'the secret stays on the server');
    const expiry = Number(turn.username.split(':')[0]);
    assert.ok(expiry > Date.now() / 1000 + 3600, 'valid for more than an hour');
    assert.equal(turn.credential,
                 crypto.createHmac('sha1', secret).update(turn.username).digest('base64'));
  } finally {
    server.close();
  }
});

function get(port, urlPath, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request({host: '127.0.0.1', port, path: urlPath, method, headers},
                                 (response) => {
                                   const chunks = [];
                                   response.on('data', (chunk) => chunks.push(chunk));
                                   response.on('end', () => resolve(
                                       {status: response.statusCode, headers: response.headers,
                                        body: Buffer.concat(chunks)}));
                                 });
    request.on('error', reject);
    request.end();
  });
}

test('the site goes out compressed as the browser accepts it, and nothing outside it', async () => {
  const server = await startServer();
  try {
    for (const file of ['index.html', 'Tablo2.wasm']) {
      const original = fs.readFileSync(path.join(server.site, file));
      // [Accept-Encoding, the encoding sent, how to undo it]
      const cases = [['gzip, deflate, br', 'br', zlib.brotliDecompressSync],
                     ['gzip', 'gzip', zlib.gunzipSync],
                     ['br;q=0, gzip;q=0.5', 'gzip', zlib.gunzipSync],
                     ['identity', undefined, (b) => b],
                     [undefined, undefined, (b) => b]];
      for (const [accepted, sent, undo] of cases) {
        const reply = await get(server.port, `/${file}`,
                                accepted ? {'Accept-Encoding': accepted} : {});
        assert.equal(reply.status, 200);
        assert.equal(reply.headers['content-encoding'], sent, `${file} for ${accepted}`);
        assert.equal(Number(reply.headers['content-length']), reply.body.length);
        assert.ok(undo(reply.body).equals(original), `${file} for ${accepted}`);
        assert.equal(reply.headers.vary, 'Accept-Encoding');
      }
    }
    const text = await get(server.port, '/', {'Accept-Encoding': 'br'});
    assert.ok(text.body.length < fs.statSync(path.join(server.site, 'index.html')).size / 4);
    assert.equal((await get(server.port, '/Tablo2.wasm')).headers['content-type'],
                 'application/wasm');
    const again = await get(server.port, '/index.html',
                            {'If-None-Match': text.headers.etag});
    assert.equal(again.status, 304);
    for (const outside of ['/../signalling.js', '/%2e%2e/%2e%2e/etc/passwd', '/.hidden',
                           '/missing.js', '/%E0%A4%A']) {
      assert.equal((await get(server.port, outside)).status, 404, outside);
    }
    assert.equal((await get(server.port, '/index.html', {}, 'POST')).status, 405);
  } finally {
    server.close();
  }
});

test('the encoding chosen from Accept-Encoding', () => {
  const cases = [['br', 'br'], ['gzip, br', 'br'], ['gzip', 'gzip'], ['*', 'br'],
                 ['br;q=0, *', 'gzip'], ['deflate', null], ['', null], [undefined, null],
                 ['GZIP', 'gzip'], ['br;q=0, gzip;q=0', null]];
  for (const [header, expected] of cases) assert.equal(chooseEncoding(header), expected, header);
});
