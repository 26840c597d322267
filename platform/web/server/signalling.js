// The signalling of online play: two pages find each other through a room here, and pass each
// other the offer, the answer and the network candidates of a WebRTC connection. The game itself
// never passes through: once the host's page says the game has started, the room forgets both
// pages and keeps only its code, so that a third page on the link is told the game is full.
//
// Messages are JSON objects with a "type", as text frames:
//   page -> service  {"type": "create"}                   the host's page makes a room
//                    {"type": "join", "room": CODE}       the friend's page joins it
//                    {"type": "offer"|"answer", "sdp": TEXT}
//                    {"type": "candidate", "candidate": {candidate, sdpMid, sdpMLineIndex,
//                                                        usernameFragment} | null}
//                    {"type": "reopen"}                   host: the joiner was turned away
//                    {"type": "started"}                  host: the game is on
//   service -> page  {"type": "created", "room": CODE, "iceServers": [...]}
//                    {"type": "joined", "iceServers": [...]}
//                    {"type": "peer"}                     host: a friend joined
//                    {"type": "peer-left"}                host: the friend left before the game
//                    {"type": "offer"|"answer"|"candidate", ...} from the other page
//                    {"type": "refused", "reason": "full"|"unknown"|"busy"}
//                    {"type": "closed", "reason": "host-left"|"timed-out"|"turned-away"|
//                                                 "started"|"error"}
// Every message is checked (size, JSON, type, fields, the sender's place in its room); a page
// that breaks the rules gets {"type": "error"} and is disconnected, and the service goes on.
'use strict';

const crypto = require('crypto');
const {WebSocketServer} = require('ws');

const defaults = {
  maxRooms: 200,                 // rooms waiting, being joined or in play
  maxConnections: 450,           // open sockets in all
  maxMessageBytes: 16 * 1024,    // an offer with its candidates is 1-4 KB
  maxMessages: 200,              // from one page, over its whole stay
  helloTimeoutMs: 10 * 1000,     // to make or join a room after connecting
  roomTimeoutMs: 15 * 60 * 1000, // for the friend to come and the game to start
  // After the start only the code is kept, for the longest game (900 s) and its closing.
  playingKeptMs: 16 * 60 * 1000,
  iceServers: [],
  log: (line) => console.log(line),
  now: () => Date.now(),
};

// Ten letters of 32 (50 bits): a room lives minutes and the message limits keep guesses slow,
// so no one finds a room by trying codes. No I, L, O or U, which read as other letters.
const codeLetters = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const codeLength = 10;
const codePattern = /^[0-9A-HJKMNP-TV-Z]{10}$/;

function newCode(taken) {
  for (;;) {
    let code = '';
    for (let i = 0; i < codeLength; ++i) code += codeLetters[crypto.randomInt(codeLetters.length)];
    if (!taken.has(code)) return code;
  }
}

function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isShortText(value, limit) {
  return typeof value === 'string' && value.length <= limit;
}

function isOptional(value, check) {
  return value === undefined || value === null || check(value);
}

// An ICE candidate as RTCIceCandidate.toJSON() gives it, or null for the end of candidates.
function isCandidate(value, limit) {
  if (value === null) return true;
  if (!isObject(value) || !isShortText(value.candidate, limit)) return false;
  const known = ['candidate', 'sdpMid', 'sdpMLineIndex', 'usernameFragment'];
  return Object.keys(value).every((key) => known.includes(key)) &&
         isOptional(value.sdpMid, (v) => isShortText(v, 64)) &&
         isOptional(value.sdpMLineIndex, (v) => Number.isInteger(v) && v >= 0 && v < 64) &&
         isOptional(value.usernameFragment, (v) => isShortText(v, 256));
}

// The message's fields for its type, or null when it is not one a page may send.
function checkMessage(text, limit) {
  let message;
  try {
    message = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!isObject(message)) return null;
  const fields = Object.keys(message);
  const only = (...names) => fields.every((key) => key === 'type' || names.includes(key));
  switch (message.type) {
    case 'create':
    case 'reopen':
    case 'started':
      return only() ? message : null;
    case 'join':
      return only('room') && typeof message.room === 'string' && codePattern.test(message.room)
                 ? message
                 : null;
    case 'offer':
    case 'answer':
      return only('sdp') && isShortText(message.sdp, limit) && message.sdp.length > 0 ? message
                                                                                      : null;
    case 'candidate':
      return only('candidate') && isCandidate(message.candidate, limit) ? message : null;
    default:
      return null;
  }
}

// TURN servers given a shared secret get credentials that expire, as coturn's
// use-auth-secret expects: the user name is the expiry time, the password its HMAC-SHA1.
function iceServersForPage(iceServers, nowMs) {
  const lifetimeS = 24 * 60 * 60;
  return iceServers.map((server) => {
    if (!server.secret) return server;
    const username = `${Math.floor(nowMs / 1000) + lifetimeS}:tablo`;
    const credential = crypto.createHmac('sha1', server.secret).update(username).digest('base64');
    return {urls: server.urls, username, credential};
  });
}

function createSignalling(settings = {}) {
  const options = {...defaults, ...settings};
  const rooms = new Map();  // code -> room
  const connections = new Set();
  const server = new WebSocketServer({
    noServer: true,
    maxPayload: options.maxMessageBytes,
    perMessageDeflate: false,
    clientTracking: false,
  });

  function send(connection, message) {
    if (connection && connection.socket.readyState === connection.socket.OPEN) {
      connection.socket.send(JSON.stringify(message));
    }
  }

  // Sends the last message and closes; a page still in a room leaves it when the socket has
  // closed (leave), unless the room let it go first.
  function disconnect(connection, message, code = 1000) {
    if (!connection) return;
    if (message) send(connection, message);
    connection.socket.close(code);
  }

  function letGo(connection) {
    if (connection) connection.room = null;
    return connection;
  }

  // The one line a room leaves in the log, when it ends.
  function endRoom(room, how) {
    if (room.ended) return;
    room.ended = true;
    clearTimeout(room.timer);
    const seconds = ((options.now() - room.createdMs) / 1000).toFixed(1);
    options.log(`room ended after ${seconds} s: ${how} (friends ${room.joins}, ` +
                `messages ${room.messages})`);
  }

  function forgetRoom(room) {
    clearTimeout(room.timer);
    rooms.delete(room.code);
  }

  function closeRoom(room, reason, how) {
    endRoom(room, how);
    forgetRoom(room);
    disconnect(letGo(room.host), {type: 'closed', reason});
    disconnect(letGo(room.joiner), {type: 'closed', reason});
  }

  function createRoom(connection) {
    if (rooms.size >= options.maxRooms) {
      disconnect(connection, {type: 'refused', reason: 'busy'});
      return;
    }
    const room = {
      code: newCode(rooms),
      host: connection,
      joiner: null,
      playing: false,
      ended: false,
      createdMs: options.now(),
      joins: 0,
      messages: 0,
      timer: null,
    };
    room.timer = setTimeout(() => closeRoom(room, 'timed-out', 'timed out'), options.roomTimeoutMs);
    rooms.set(room.code, room);
    connection.room = room;
    connection.role = 'host';
    send(connection, {type: 'created', room: room.code,
                      iceServers: iceServersForPage(options.iceServers, options.now())});
  }

  function joinRoom(connection, code) {
    const room = rooms.get(code);
    if (!room) {
      disconnect(connection, {type: 'refused', reason: 'unknown'});
      return;
    }
    if (room.playing || room.joiner) {
      disconnect(connection, {type: 'refused', reason: 'full'});
      return;
    }
    room.joiner = connection;
    ++room.joins;
    connection.room = room;
    connection.role = 'joiner';
    send(connection, {type: 'joined',
                      iceServers: iceServersForPage(options.iceServers, options.now())});
    send(room.host, {type: 'peer'});
  }

  // The game is on: the room forgets both pages and keeps its code until the longest game
  // has ended, to tell later friends that it is full.
  function startRoom(room) {
    endRoom(room, 'started');
    room.playing = true;
    const {host, joiner} = room;
    room.host = null;
    room.joiner = null;
    disconnect(letGo(host), {type: 'closed', reason: 'started'});
    disconnect(letGo(joiner), {type: 'closed', reason: 'started'});
    room.timer = setTimeout(() => forgetRoom(room), options.playingKeptMs);
  }

  // Who may send what: signals only between the two pages of a room; reopen and started only
  // from a host with a friend.
  function handle(connection, message) {
    const room = connection.room;
    if (message.type === 'create' || message.type === 'join') {
      if (room || connection.greeted) return false;
      connection.greeted = true;
      clearTimeout(connection.helloTimer);
      if (message.type === 'create') {
        createRoom(connection);
      } else {
        joinRoom(connection, message.room);
      }
      return true;
    }
    if (!room || !room.joiner) return false;
    ++room.messages;
    const isHost = connection.role === 'host';
    switch (message.type) {
      case 'offer':
        if (!isHost) return false;
        send(room.joiner, message);
        return true;
      case 'answer':
        if (isHost) return false;
        send(room.host, message);
        return true;
      case 'candidate':
        send(isHost ? room.joiner : room.host, message);
        return true;
      case 'reopen':
        if (!isHost) return false;
        disconnect(letGo(room.joiner), {type: 'closed', reason: 'turned-away'});
        room.joiner = null;
        return true;
      case 'started':
        if (!isHost) return false;
        startRoom(room);
        return true;
      default:
        return false;
    }
  }

  function leave(connection) {
    connections.delete(connection);
    clearTimeout(connection.helloTimer);
    const room = connection.room;
    connection.room = null;
    if (!room || room.playing) return;
    if (connection.role === 'host') {
      closeRoom(room, 'host-left', 'the host left');
    } else if (room.joiner === connection) {
      room.joiner = null;
      send(room.host, {type: 'peer-left'});
    }
  }

  function refuse(connection) {
    disconnect(connection, {type: 'error'}, 1008);
  }

  function accept(socket) {
    const connection = {socket, room: null, role: null, greeted: false, messages: 0,
                        helloTimer: null};
    connections.add(connection);
    connection.helloTimer = setTimeout(() => {
      if (!connection.greeted) disconnect(connection, {type: 'closed', reason: 'timed-out'});
    }, options.helloTimeoutMs);
    socket.on('message', (data, isBinary) => {
      if (++connection.messages > options.maxMessages || isBinary) {
        refuse(connection);
        return;
      }
      const message = checkMessage(data.toString('utf8'), options.maxMessageBytes);
      if (!message || !handle(connection, message)) refuse(connection);
    });
    // Oversized frames and broken framing end up here; ws closes the socket itself.
    socket.on('error', () => {});
    socket.on('close', () => leave(connection));
  }

  return {
    // Takes an HTTP upgrade request for the signalling path; refuses it when full.
    handleUpgrade(request, socket, head) {
      if (connections.size >= options.maxConnections) {
        socket.end('HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n');
        return;
      }
      server.handleUpgrade(request, socket, head, accept);
    },
    roomCount: () => rooms.size,
    connectionCount: () => connections.size,
    close() {
      for (const room of rooms.values()) clearTimeout(room.timer);
      for (const connection of connections) {
        clearTimeout(connection.helloTimer);
        connection.socket.terminate();
      }
      rooms.clear();
      server.close();
    },
  };
}

module.exports = {createSignalling, checkMessage, iceServersForPage, codePattern};
