// Starts one of the two programs on the page's canvas: Tablo2 (logo, title, sound) or, with
// ?program=Tablo, the silent one; ?replay=FILE plays a recording served beside the page.
// Every other run is recorded, and the recording is offered as a download when it ends.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var program = query.get('program') === 'Tablo' ? 'Tablo' : 'Tablo2';
  var replay = query.get('replay');
  var canvas = document.getElementById('screen');
  var summary = document.getElementById('summary');
  var replayPath = '/replay.rec';
  var recordPath = '/aufnahme.rec';
  // What the page tests read: the sounds started and the frames put on the canvas.
  var tests = window.tabloTest = {soundsStarted: [], frames: 0};
  // Online play (online.js): the program's options, and its last line when it ends.
  var online = window.tabloOnline;

  var other = document.getElementById('other-program');
  other.href = program === 'Tablo' ? '?' : '?program=Tablo';
  other.textContent = program === 'Tablo' ? 'Tablo2 (mit Ton)' : 'Tablo (ohne Ton)';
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
    if (audio && audio.context.state !== 'running') audio.context.resume();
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

  function showEnded(text, status) {
    if (online && online.role) text = [text].concat(online.endedLines(status)).join('\n');
    document.getElementById('ended-text').textContent = text;
    if (!replay) offerRecording();
    document.getElementById('ended').hidden = false;
    document.getElementById('again').focus();
  }

  var Module = {
    canvas: canvas,
    arguments: replay ? ['--replay', replayPath]
                      : ['--record', recordPath].concat(online ? online.arguments : []),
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
      if (online) online.noteError(line);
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
      showEnded(status === 0 ? 'Das Spiel ist zu Ende.' : 'Das Spiel endete (Status ' + status + ').',
                status);
    },
    onAbort: function (what) {
      Module.tabloExitStatus = -1;
      showEnded('Das Spiel brach ab: ' + what);
    },
  };
  window.Module = Module;

  function start() {
    var script = document.createElement('script');
    script.src = program + '.js';
    document.body.appendChild(script);
    canvas.focus();
  }

  if (replay) {
    fetch(replay).then(function (response) {
      if (!response.ok) throw new Error(replay + ': ' + response.status);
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
