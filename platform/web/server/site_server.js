// Serves the browser build's site, a folder of plain static files, and beside it the signalling
// of online play (signalling.js) as a WebSocket endpoint on the same port:
//   node site_server.js --site DIR [--port N] [--address A] [--ice-servers FILE]
//                       [--rooms N] [--room-minutes N]
// The files go out compressed (brotli or gzip) to browsers that accept it, compressed once and
// kept while the file is unchanged. The endpoint is `signal` beside the page (/signal for a site
// at the root): the page finds it relative to its own address, so a web server in front may put
// the site under any path (docs/online-play.md).
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const {createSignalling} = require('./signalling');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.rec': 'application/octet-stream',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};
// Pictures in PNG are compressed already.
const compressible = new Set(['.html', '.js', '.css', '.json', '.webmanifest', '.wasm', '.data',
                              '.rec', '.svg', '.ico', '.txt']);
const signalPath = 'signal';

function parseArguments(argv) {
  const options = {site: null, port: 8000, address: '127.0.0.1', iceServers: null, rooms: null,
                   roomMinutes: null};
  const numbers = {'--port': 'port', '--rooms': 'rooms', '--room-minutes': 'roomMinutes'};
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`${name} needs a value`);
    if (name === '--site') {
      options.site = path.resolve(value);
    } else if (name === '--address') {
      options.address = value;
    } else if (name === '--ice-servers') {
      options.iceServers = readIceServers(value);
    } else if (numbers[name]) {
      const number = Number(value);
      if (!Number.isInteger(number) || number < 0 || number > 65535) {
        throw new Error(`${name} takes a whole number from 0 to 65535, not ${value}`);
      }
      options[numbers[name]] = number;
    } else {
      throw new Error(`unknown argument ${name}`);
    }
  }
  if (!options.site) throw new Error('--site DIR is needed');
  return options;
}

// The ICE servers pages are to use: a JSON file {"iceServers": [{"urls": ..., and either
// "username" and "credential", or a TURN server's shared "secret"}]}.
function readIceServers(file) {
  const setting = JSON.parse(fs.readFileSync(file, 'utf8'));
  const servers = setting && setting.iceServers;
  const isUrl = (url) => typeof url === 'string' && /^(stun|stuns|turn|turns):/.test(url);
  const valid = Array.isArray(servers) && servers.every((server) => {
    const urls = Array.isArray(server.urls) ? server.urls : [server.urls];
    const known = ['urls', 'username', 'credential', 'secret'];
    return urls.length > 0 && urls.every(isUrl) &&
           Object.keys(server).every((key) => known.includes(key)) &&
           ['username', 'credential', 'secret'].every(
               (key) => server[key] === undefined || typeof server[key] === 'string');
  });
  if (!valid) {
    throw new Error(`${file}: expected {"iceServers": [{"urls": "stun:..." or "turn:...", ` +
                    `"username", "credential" or "secret"}]}`);
  }
  return servers;
}

// The encoding to send in, from the request's Accept-Encoding: brotli, then gzip, else none.
function chooseEncoding(header) {
  const accepted = new Map();
  for (const part of String(header || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    accepted.set(name, q ? Number(q.slice(2)) : 1);
  }
  const wanted = (name) => (accepted.get(name) ?? accepted.get('*') ?? 0) > 0;
  if (wanted('br')) return 'br';
  if (wanted('gzip')) return 'gzip';
  return null;
}

function compress(data, encoding) {
  if (encoding === 'br') {
    return zlib.brotliCompressSync(data, {
      params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
      },
    });
  }
  return zlib.gzipSync(data, {level: zlib.constants.Z_BEST_COMPRESSION});
}

// The file a request path names inside the site, or null: no way out of the folder, no hidden
// files; a folder gives its index.html.
function resolveFile(site, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch (e) {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const parts = decoded.split('/').filter((part) => part.length > 0);
  if (parts.some((part) => part.startsWith('.'))) return null;
  let file = path.join(site, ...parts);
  if (file !== site && !file.startsWith(site + path.sep)) return null;
  try {
    if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    return fs.statSync(file).isFile() ? file : null;
  } catch (e) {
    return null;
  }
}

function createSiteServer(options) {
  const cache = new Map();  // file + encoding -> {stamp, body}
  const limits = {};
  if (options.iceServers) limits.iceServers = options.iceServers;
  if (options.rooms !== null && options.rooms !== undefined) {
    limits.maxRooms = options.rooms;
    limits.maxConnections = 2 * options.rooms + 50;
  }
  if (options.roomMinutes) limits.roomTimeoutMs = options.roomMinutes * 60 * 1000;
  const signalling = createSignalling({...limits, ...(options.signalling || {})});

  function body(file, stat, encoding) {
    const key = `${file}\0${encoding}`;
    const stamp = `${stat.mtimeMs}:${stat.size}`;
    const kept = cache.get(key);
    if (kept && kept.stamp === stamp) return kept.body;
    const data = fs.readFileSync(file);
    const result = encoding ? compress(data, encoding) : data;
    if (encoding) cache.set(key, {stamp, body: result});
    return result;
  }

  function serveFile(request, response) {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, {Allow: 'GET, HEAD'});
      response.end();
      return;
    }
    const urlPath = request.url.split('?')[0];
    const file = resolveFile(options.site, urlPath);
    if (!file) {
      response.writeHead(404, {'Content-Type': 'text/plain; charset=utf-8'});
      response.end('not found\n');
      return;
    }
    const stat = fs.statSync(file);
    const extension = path.extname(file).toLowerCase();
    const encoding =
        compressible.has(extension) ? chooseEncoding(request.headers['accept-encoding']) : null;
    const tag = `"${stat.mtimeMs.toString(36)}-${stat.size.toString(36)}"`;
    const headers = {
      'Content-Type': contentTypes[extension] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'ETag': tag,
      'Vary': 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    if (request.headers['if-none-match'] === tag) {
      response.writeHead(304, headers);
      response.end();
      return;
    }
    const data = body(file, stat, encoding);
    if (encoding) headers['Content-Encoding'] = encoding;
    headers['Content-Length'] = data.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : data);
  }

  const server = http.createServer(serveFile);
  server.on('upgrade', (request, socket, head) => {
    const urlPath = request.url.split('?')[0];
    // A page of another site may not use the rooms: its Origin must be this server's.
    const origin = request.headers.origin;
    let sameSite = true;
    if (origin !== undefined) {
      try {
        sameSite = new URL(origin).host === request.headers.host;
      } catch (e) {
        sameSite = false;
      }
    }
    if (!urlPath.endsWith(`/${signalPath}`) || !sameSite) {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    signalling.handleUpgrade(request, socket, head);
  });
  server.on('clientError', (error, socket) => socket.destroy());
  return {server, signalling};
}

function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`site_server: ${error.message}`);
    process.exit(2);
  }
  const {server, signalling} = createSiteServer(options);
  server.on('error', (error) => {
    console.error(`site_server: ${error.message}`);
    process.exit(1);
  });
  server.listen(options.port, options.address, () => {
    const {port} = server.address();
    const host = options.address.includes(':') ? `[${options.address}]` : options.address;
    console.log(`serving ${options.site} on http://${host}:${port}/ (online play: /${signalPath})`);
  });
  const stop = () => {
    signalling.close();
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 1000).unref();
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (require.main === module) main();

module.exports = {createSiteServer, chooseEncoding, resolveFile, parseArguments, readIceServers};
