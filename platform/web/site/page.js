// Starts one of the two programs on the page's canvas: Tablo2 (logo, title, sound) or, with
// ?program=Tablo, the silent one; ?players=2 lets a second player steer the right bat (the
// desktop's --two-players); ?replay=FILE plays a recording served beside the page. Every
// other run is recorded, and the recording is offered as a download when it ends.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var program = query.get('program') === 'Tablo' ? 'Tablo' : 'Tablo2';
  var replay = query.get('replay');
  var twoPlayers = query.get('players') === '2';
  var canvas = document.getElementById('screen');
  // The program's drawing context, made at once so that its options hold whoever asks next
  // (a canvas has one 2D context, made by the first to ask): opaque and off the compositor's
  // frame sync, so that the browser neither blends the canvas nor copies it whole each frame.
  var context = canvas.getContext('2d', {alpha: false, desynchronized: true});
  var summary = document.getElementById('summary');
  // The recording to replay lies in the program's file system under the name it has on the
  // server, so that what the program says about it names the player's file.
  var replayPath = replay ? replay.split('/').filter(function (part) {
    return part !== '' && part !== '.' && part !== '..';
  }).pop() || 'replay.rec' : '';
  var recordPath = '/aufnahme.rec';
  // What the program wrote on standard error, for the end of a run that failed.
  var errors = [];
  // What the page tests read: the sounds started and the frames put on the canvas.
  var tests = window.tabloTest = {soundsStarted: [], frames: 0};
  // Online play (online.js): the program's options, and its last line when it ends.
  var online = window.tabloOnline;

  // A link to this page with `name` set to `value` (or left out for null).
  function pageWith(name, value) {
    var next = new URLSearchParams(location.search);
    next.delete('replay');
    if (value === null) next.delete(name); else next.set(name, value);
    var text = next.toString();
    return text ? '?' + text : location.pathname;
  }
  var other = document.getElementById('other-program');
  other.href = pageWith('program', program === 'Tablo' ? null : 'Tablo');
  other.textContent = program === 'Tablo' ? 'Tablo2 (mit Ton)' : 'Tablo (ohne Ton)';
  var players = document.getElementById('players');
  players.href = pageWith('players', twoPlayers ? null : '2');
  players.textContent = twoPlayers ? 'Ein Spieler' : 'Zwei Spieler';
  players.title = twoPlayers ? 'Der Computer spielt den rechten Schl\u00e4ger'
                             : 'W, A, S, D: linker Schl\u00e4ger, Pfeiltasten: rechter';
  // Online play seats the two players on their own pages: the choice would do nothing there.
  players.hidden = !!(online && online.role);
  document.title = program;

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }
  document.getElementById('full-screen').addEventListener('click', function () {
    toggleFullScreen();
    canvas.focus();
  });

  // Browsers let a page sound only after the player did something on it.
  function resumeAudio() {
    var audio = Module.tabloAudio;
    if (audio && audio.context.state !== 'running' && !audio.idled) {
      audio.context.resume();
      audio.idleSoon();
    }
  }
  window.addEventListener('keydown', resumeAudio, true);
  window.addEventListener('pointerdown', resumeAudio, true);

  // The program's error box: the same caption and text, one OK button.
  function showErrorBox(text, caption) {
    var box = document.getElementById('box');
    var ok = document.getElementById('box-ok');
    document.getElementById('box-caption').textContent = caption;
    document.getElementById('box-text').textContent = text;
    box.hidden = false;
    ok.focus();
    return new Promise(function (resolve) {
      ok.onclick = function () {
        box.hidden = true;
        canvas.focus();
        resolve();
      };
    });
  }

  function offerRecording() {
    var link = document.getElementById('recording');
    try {
      var data = Module.FS.readFile(recordPath);
      link.href = URL.createObjectURL(new Blob([data], {type: 'application/octet-stream'}));
      link.download = program + '.rec';
      link.hidden = false;
    } catch (e) {
      link.hidden = true;
    }
  }

  function showEnded(text) {
    document.getElementById('loading').hidden = true;
    if (online && online.role) text = [text].concat(online.endedLines()).join('\n');
    document.getElementById('ended-text').textContent = text;
    if (!replay) offerRecording();
    document.getElementById('ended').hidden = false;
    document.getElementById('again').focus();
  }

  var Module = {
    canvas: canvas,
    tabloContext: context,
    arguments: replay ? ['--replay', replayPath]
                      : ['--record', recordPath].concat(
                            online && online.role ? online.arguments
                                                  : twoPlayers ? ['--two-players'] : []),
    preRun: [function () {
      var environment = online ? online.environment : {};
      Object.keys(environment).forEach(function (name) { Module.ENV[name] = environment[name]; });
    }],
    print: function (line) {
      console.log(line);
      if (/^frames /.test(line)) summary.textContent = line;
    },
    printErr: function (line) {
      console.error(line);
      // Online play's statistics go to the end page apart (online.js).
      if (!(online && online.noteError(line))) errors.push(line);
    },
    toggleFullScreen: toggleFullScreen,
    showErrorBox: showErrorBox,
    onSoundStarted: function (id) {
      tests.soundsStarted.push(Module.tabloAudio.buffers[id].duration);
    },
    onFrameShown: function () {
      ++tests.frames;
      if (online) online.frameShown();
    },
    onExit: function (status) {
      Module.tabloExitStatus = status;
      var said = errors.length ? ' ' + errors.join(' ') : '';
      showEnded(status === 0 ? 'Das Spiel ist zu Ende.'
                             : 'Das Spiel endete (Status ' + status + ').' + said);
    },
    onAbort: function (what) {
      Module.tabloExitStatus = -1;
      showEnded('Das Spiel brach ab: ' + what);
    },
  };
  window.Module = Module;

  // Loading: what has come of the data and the wasm, until the program runs.
  var loading = document.getElementById('loading');
  var progress = document.getElementById('progress');
  var loaded = {};
  function showProgress(what, done, total) {
    loaded[what] = {done: done, total: total};
    var sum = {done: 0, total: 0};
    Object.keys(loaded).forEach(function (name) {
      sum.done += Math.min(loaded[name].done, loaded[name].total || loaded[name].done);
      sum.total += loaded[name].total;
    });
    if (sum.total > 0) {
      progress.max = sum.total;
      progress.value = Math.min(sum.done, sum.total);
    }
  }
  // The data packager reports "... (done/total)".
  Module.setStatus = function (text) {
    var counts = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text);
    if (counts) showProgress('data', Number(counts[1]), Number(counts[2]));
  };
  Module.onRuntimeInitialized = function () {
    loading.hidden = true;
    keepSite();
  };

  // The service worker keeps the site for the next visits, offline too. It is asked for once
  // the program runs, so that it does not compete with the program's own files.
  function keepSite() {
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.error('sw.js: ' + error.message);
    });
  }
  // The wasm compiled as it streams in, its bytes counted on the way.
  Module.instantiateWasm = function (imports, receive) {
    var file = program + '.wasm';
    fetch(file, {credentials: 'same-origin'}).then(function (response) {
      if (!response.ok) throw new Error(file + ': ' + response.status + ' ' + response.statusText);
      var total = Number(response.headers.get('Content-Length')) || 0;
      var done = 0;
      var reader = response.body.getReader();
      var counted = new ReadableStream({
        pull: function (controller) {
          return reader.read().then(function (part) {
            if (part.done) {
              showProgress('wasm', total || done, total || done);
              controller.close();
              return;
            }
            done += part.value.length;
            showProgress('wasm', done, Math.max(total, done));
            controller.enqueue(part.value);
          });
        },
      });
      var wasm = new Response(counted, {headers: {'Content-Type': 'application/wasm'}});
      return WebAssembly.instantiateStreaming(wasm, imports);
    }).then(function (result) {
      receive(result.instance, result.module);
    }).catch(function (error) {
      showEnded('Das Spiel konnte nicht geladen werden: ' + error.message);
    });
    return {};
  };

  // The program places its picture by the canvas's size: it starts once the page's style
  // sheets (asked for without holding up the page's first paint) are in force.
  function stylesReady() {
    var sheets = Array.prototype.slice.call(document.querySelectorAll('link[rel=stylesheet]'));
    return Promise.all(sheets.map(function (link) {
      if (link.sheet && link.media !== 'print') return null;
      return new Promise(function (resolve) {
        link.addEventListener('load', function () { setTimeout(resolve, 0); });
        link.addEventListener('error', resolve);
      });
    }));
  }

  function start() {
    stylesReady().then(function () {
      var script = document.createElement('script');
      script.src = program + '.js';
      script.onerror = function () {
        showEnded('Das Spiel konnte nicht geladen werden: ' + script.src);
      };
      document.body.appendChild(script);
      canvas.focus();
    });
  }

  if (replay) {
    fetch(replay).then(function (response) {
      if (!response.ok) {
        throw new Error(replay + ': ' + response.status + ' ' + response.statusText);
      }
      return response.arrayBuffer();
    }).then(function (data) {
      Module.preRun.push(function () { Module.FS.writeFile(replayPath, new Uint8Array(data)); });
      start();
    }).catch(function (error) {
      showEnded('Die Aufnahme fehlt: ' + error.message);
    });
  } else {
    start();
  }
})();
