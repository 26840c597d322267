// Online play: two pages play one game over a WebRTC connection between the two browsers.
// "Online spielen" reopens the page as the host (?online=host): it makes a room at the site's
// signalling service (`signal` beside the page) and shows the link and the code to send; the
// friend's page, opened from the link (?room=CODE), joins. The program runs the same lockstep
// as the desktop's network play (--host, --join) over two data channels of the connection:
// inputs unordered and unreliable, the handshake, digests and bye ordered and reliable.
//
// The program's link (netplay/webrtc_link.cpp) reads window.tabloOnline: the connection's
// state, the datagrams that came in with their arrival times, and calls to send and to wait
// for the next one. The page is one thread: the datagrams wait here until the program takes
// them at its next tick.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var program = query.get('program') === 'Tablo' ? 'Tablo' : 'Tablo2';
  var codeLetters = /^[0-9A-HJKMNP-TV-Z]{10}$/;
  var drainWaitMs = 1000;  // for a refusal to leave before the connection closes

  // A code as typed or read from a link: any case, with or without its dash.
  function normalCode(text) {
    return String(text || '').toUpperCase().replace(/[^0-9A-Z]/g, '');
  }
  function shownCode(code) {
    return code.slice(0, 5) + '-' + code.slice(5);
  }

  var joinCode = normalCode(query.get('room'));
  var role = query.get('online') === 'host' ? 'host' : query.has('room') ? 'joiner' : null;

  // The link's states, as the program reads them.
  var State = {Waiting: 0, Open: 1, Closed: 2, Failed: 3};
  var online = window.tabloOnline = {
    role: role,
    // The program's options: the host answers the questions, the friend joins.
    arguments: role === 'host' ? ['--host'] : role === 'joiner' ? ['--join', 'online'] : [],
    state: State.Waiting,
    problem: '',  // why the link failed, in the program's words
    room: '',
    link: '',
    // The statistics of network play at the end (input delay, stalled frames, longest stall).
    environment: role ? {TABLO_FRAME_STATS: '1'} : {},
    incoming: [],  // {bytes, ms}: datagrams not yet taken, with performance.now() at arrival
    statsLine: '',  // the network's statistics at the end, for the end page
    addedDelayMs: 0,
    firstFrameMs: 0,  // performance.now() at the first frame shown once the game was on
  };

  var panel = null;
  var socket = null;
  var connection = null;
  var channels = null;
  var waiter = null;
  var started = false;
  var serve = null;  // the program's service of the link between its steps
  var serviceTimer = 0;
  var serviceMs = 4;  // as often as the lockstep sends copies of an input

  function wake() {
    if (waiter) {
      var resolve = waiter;
      waiter = null;
      resolve();
    }
  }

  // --- The panel ---------------------------------------------------------------------

  function element(tag, attributes, text) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      node.setAttribute(name, attributes[name]);
    });
    if (text) node.textContent = text;
    return node;
  }

  function showPanel(lines) {
    if (!panel) {
      panel = element('div', {id: 'online', role: 'status'});
      document.body.appendChild(panel);
    }
    panel.textContent = '';
    lines.forEach(function (line) { panel.appendChild(line); });
    panel.hidden = false;
  }

  function say(text) {
    showPanel([element('div', {id: 'online-text'}, text)]);
  }

  function hidePanel() {
    if (panel) panel.hidden = true;
  }

  function copyLink(button) {
    var field = document.getElementById('online-link');
    var done = function () { button.textContent = 'Kopiert'; };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(online.link).then(done, function () {});
    } else {
      field.select();
      if (document.execCommand('copy')) done();
    }
    document.getElementById('screen').focus();
  }

  function showRoom() {
    var field = element('input', {id: 'online-link', type: 'text', readonly: '', value: online.link,
                                  'aria-label': 'Link für den Mitspieler'});
    var copy = element('button', {id: 'online-copy', type: 'button'}, 'Link kopieren');
    copy.addEventListener('click', function () { copyLink(copy); });
    showPanel([
      element('div', {}, 'Schick diesen Link deinem Mitspieler:'),
      element('div', {class: 'online-row'}, ''),
      element('div', {}, 'oder den Code '),
      element('div', {id: 'online-text'}, 'Warten auf den Mitspieler …'),
    ]);
    panel.children[1].appendChild(field);
    panel.children[1].appendChild(copy);
    panel.children[2].appendChild(element('strong', {id: 'online-code'}, shownCode(online.room)));
  }

  // The bar's choice, and a field for a code told rather than sent as a link.
  function addChoices() {
    var bar = document.getElementById('bar');
    if (!bar || role) return;
    var start = element('button', {id: 'online-start', type: 'button',
                                   title: 'Einen Raum für ein Spiel mit einem Freund öffnen'},
                        'Online spielen');
    start.addEventListener('click', function () {
      location.search = (program === 'Tablo' ? '?program=Tablo&' : '?') + 'online=host';
    });
    var form = element('form', {id: 'online-join'});
    var code = element('input', {id: 'online-code-field', type: 'text', size: '11',
                                 maxlength: '16', placeholder: 'Code',
                                 'aria-label': 'Code eines Spiels'});
    form.appendChild(code);
    form.appendChild(element('button', {type: 'submit'}, 'Beitreten'));
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var typed = normalCode(code.value);
      if (codeLetters.test(typed)) {
        location.search = (program === 'Tablo' ? '?program=Tablo&' : '?') + 'room=' + typed;
      }
    });
    bar.insertBefore(form, bar.firstChild);
    bar.insertBefore(start, bar.firstChild);
  }

  // --- The link's ends -------------------------------------------------------------------

  function fail(problem, text) {
    if (online.state === State.Failed || online.state === State.Closed) return;
    online.state = State.Failed;
    online.problem = problem;
    say(text);
    closeConnection();
    wake();
  }

  // The connection ended: before the game began, a host waits on for another friend.
  function lost() {
    if (online.state === State.Open && (started || role === 'joiner')) {
      online.state = State.Closed;
      closeConnection();
      wake();
      return;
    }
    if (role === 'host' && online.state !== State.Failed) {
      closeConnection();
      online.state = State.Waiting;
      online.incoming = [];
      if (online.room) showRoom();
      wake();
    } else if (role === 'joiner') {
      fail('the connection to the host failed', 'Die Verbindung zum Spiel kam nicht zustande.');
    }
  }

  function closeConnection() {
    if (connection) {
      var closing = connection;
      connection = null;
      channels = null;
      closing.close();
    }
  }

  // --- The connection ------------------------------------------------------------------

  // A datagram in; a test may delay each one's delivery (`addedDelayMs`), as a longer way
  // between the two browsers would, to see the lockstep keep pace over it.
  function received(made, event) {
    var bytes = new Uint8Array(event.data);
    var deliver = function () {
      if (connection !== made) return;
      online.incoming.push({bytes: bytes, ms: performance.now()});
      wake();
      if (serve) serve();
    };
    if (online.addedDelayMs > 0) {
      setTimeout(deliver, online.addedDelayMs);
    } else {
      deliver();
    }
  }

  // Two channels agreed on by number: the page takes no channel that the other side opens.
  function connect(iceServers) {
    closeConnection();
    var made = new RTCPeerConnection({iceServers: iceServers});
    var inputs = made.createDataChannel('inputs', {negotiated: true, id: 0, ordered: false,
                                                   maxRetransmits: 0});
    var control = made.createDataChannel('control', {negotiated: true, id: 1, ordered: true});
    var opened = 0;
    [inputs, control].forEach(function (channel) {
      channel.binaryType = 'arraybuffer';
      channel.onmessage = function (event) { if (connection === made) received(made, event); };
      channel.onopen = function () {
        if (connection === made && ++opened === 2) {
          online.state = State.Open;
          if (role === 'joiner') say('Verbunden, das Spiel beginnt …');
          wake();
        }
      };
      channel.onclose = function () { if (connection === made) lost(); };
    });
    made.ondatachannel = function (event) { event.channel.close(); };
    made.onicecandidate = function (event) {
      signal({type: 'candidate', candidate: event.candidate ? event.candidate.toJSON() : null});
    };
    made.onconnectionstatechange = function () {
      if (connection === made && (made.connectionState === 'failed' ||
                                  made.connectionState === 'closed')) {
        lost();
      }
    };
    connection = made;
    channels = {inputs: inputs, control: control};
    online.incoming = [];
    return made;
  }

  // --- Signalling ----------------------------------------------------------------------

  function signal(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  var refusals = {
    full: ['the host refused: a game is already on', 'Das Spiel ist schon voll.'],
    unknown: ['no game with the code ' + shownCode(joinCode),
              'Ein Spiel mit dem Code ' + shownCode(joinCode) + ' gibt es nicht (mehr).'],
    busy: ['the signalling service has no room free', 'Der Dienst hat gerade keinen Raum frei.'],
  };
  var closings = {
    'host-left': ['the host went away', 'Der Gastgeber ist gegangen.'],
    'timed-out': ['no one joined in time', 'Die Zeit für den Raum ist abgelaufen.'],
    'turned-away': null,
    error: ['the signalling service refused a message', 'Der Dienst lehnte eine Nachricht ab.'],
  };

  // The messages of the service, one after the other: each waits for the one before it, so
  // that a candidate is never added before the description it belongs to.
  var pending = Promise.resolve();
  function handle(message) {
    pending = pending.then(function () { return handleNow(message); }).catch(function (error) {
      console.error('online: ' + error);
      lost();
    });
  }

  function handleNow(message) {
    switch (message.type) {
      case 'created':
        online.room = message.room;
        online.iceServers = message.iceServers;
        online.link = location.origin + location.pathname + '?' +
                      (program === 'Tablo' ? 'program=Tablo&' : '') + 'room=' + message.room;
        showRoom();
        return null;
      case 'joined':
        connect(message.iceServers);
        say('Verbinde mit dem Spiel ' + shownCode(joinCode) + ' …');
        return null;
      case 'peer': {
        var made = connect(online.iceServers);
        var text = document.getElementById('online-text');
        if (text) text.textContent = 'Der Mitspieler kommt …';
        return made.createOffer().then(function (offer) {
          return made.setLocalDescription(offer);
        }).then(function () {
          signal({type: 'offer', sdp: made.localDescription.sdp});
        });
      }
      case 'offer':
        if (!connection) return null;
        return connection.setRemoteDescription({type: 'offer', sdp: message.sdp}).then(function () {
          return connection.createAnswer();
        }).then(function (answer) {
          return connection.setLocalDescription(answer);
        }).then(function () {
          signal({type: 'answer', sdp: connection.localDescription.sdp});
        });
      case 'answer':
        return connection ? connection.setRemoteDescription({type: 'answer', sdp: message.sdp})
                          : null;
      case 'candidate':
        return connection ? connection.addIceCandidate(message.candidate || undefined) : null;
      case 'peer-left':
        if (online.state !== State.Open) lost();
        return null;
      case 'refused': {
        var refusal = refusals[message.reason] || refusals.busy;
        fail(refusal[0], refusal[1]);
        return null;
      }
      case 'closed': {
        var closing = closings[message.reason];
        if (closing && online.state !== State.Open) fail(closing[0], closing[1]);
        return null;
      }
      default:
        return null;
    }
  }

  function openSignalling() {
    var address = new URL('signal', location.href);
    address.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    var greeted = false;
    try {
      socket = new WebSocket(address.href);
    } catch (e) {
      socket = null;
    }
    var unavailable = function () {
      fail('online play is unavailable here: the site has no signalling service',
           'Online spielen ist hier nicht möglich: die Seite hat keinen Signaldienst.');
    };
    if (!socket) {
      unavailable();
      return;
    }
    socket.onopen = function () {
      signal(role === 'host' ? {type: 'create'} : {type: 'join', room: joinCode});
    };
    socket.onmessage = function (event) {
      var message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      greeted = true;
      handle(message);
    };
    socket.onclose = function () {
      socket = null;
      if (!greeted) {
        unavailable();
      } else if (online.state === State.Waiting && !started) {
        // The service went away while the page still needed it to find the other.
        fail('the signalling service went away', 'Die Verbindung zum Dienst brach ab.');
      }
    };
  }

  // --- What the program calls (netplay/webrtc_link.cpp) -----------------------------------

  online.send = function (bytes, reliable) {
    var channel = channels && (reliable ? channels.control : channels.inputs);
    if (channel && channel.readyState === 'open') channel.send(bytes);
  };
  online.take = function () {
    return online.incoming.shift() || null;
  };
  // Resolves when a datagram comes in or the state changes, or after `ms`.
  online.wait = function (ms) {
    if (online.incoming.length > 0) return Promise.resolve();
    return new Promise(function (resolve) {
      var timer = setTimeout(function () {
        if (waiter === done) waiter = null;
        resolve();
      }, ms);
      var done = function () {
        clearTimeout(timer);
        resolve();
      };
      waiter = done;
    });
  };
  // The program's link asks to be served between its steps: for each datagram, and this often.
  online.startServing = function (call) {
    serve = call;
    if (!serviceTimer) serviceTimer = setInterval(call, serviceMs);
  };
  function stopServing() {
    serve = null;
    clearInterval(serviceTimer);
    serviceTimer = 0;
  }
  // The host let the friend in: the room is done with.
  online.accepted = function () {
    started = true;
    signal({type: 'started'});
    hidePanel();
  };
  // The host turned the friend away (another program or version): it waits for another.
  online.turnAway = function () {
    signal({type: 'reopen'});
    var closing = connection;
    var control = channels && channels.control;
    connection = null;
    channels = null;
    online.state = State.Waiting;
    online.incoming = [];
    if (online.room) showRoom();
    var deadline = performance.now() + drainWaitMs;
    (function closeWhenSent() {
      if (control && control.bufferedAmount > 0 && performance.now() < deadline) {
        setTimeout(closeWhenSent, 20);
      } else if (closing) {
        closing.close();
      }
    })();
  };
  // The friend was let in: the service closes the room (and this page's socket) itself.
  online.joined = function () {
    started = true;
    hidePanel();
  };
  // Sent what was queued (the bye), then closes.
  online.close = function () {
    var control = channels && channels.control;
    var deadline = performance.now() + drainWaitMs;
    return new Promise(function (resolve) {
      (function closeWhenSent() {
        if (control && control.readyState === 'open' && control.bufferedAmount > 0 &&
            performance.now() < deadline) {
          setTimeout(closeWhenSent, 10);
          return;
        }
        stopServing();
        closeConnection();
        if (socket) socket.close();
        resolve();
      })();
    });
  };
  online.frameShown = function () {
    if (started && !online.firstFrameMs) online.firstFrameMs = performance.now();
  };
  // The program's standard error: its statistics at the end are kept for the end page (true),
  // the rest is the page's to show.
  online.noteError = function (line) {
    if (!role || !/^frame stats: /.test(line)) return false;
    online.statsLine = line.replace(/^.*, network: /, 'Netz: ');
    return true;
  };
  // What the end page adds for an online game: the network's statistics.
  online.endedLines = function () {
    return online.statsLine ? [online.statsLine] : [];
  };

  addChoices();
  // A page that goes away closes its connection, so that the other side hears of it at once
  // rather than when the lockstep misses it after 5 s.
  window.addEventListener('pagehide', function () {
    closeConnection();
    if (socket) socket.close();
  });
  // "Noch einmal" after an online game: the page as it starts, not the same room again.
  var again = document.getElementById('again');
  if (again && role) again.href = program === 'Tablo' ? '?program=Tablo' : '?';
  if (role === 'joiner' && !codeLetters.test(joinCode)) {
    fail('no game with the code ' + joinCode,
         'Ein Spiel mit dem Code ' + joinCode + ' gibt es nicht.');
  } else if (role) {
    say(role === 'host' ? 'Ein Raum wird geöffnet …' : 'Verbinde …');
    if (!window.RTCPeerConnection) {
      fail('online play is unavailable here: the browser has no WebRTC',
           'Online spielen geht in diesem Browser nicht.');
    } else {
      openSignalling();
    }
  }
})();
