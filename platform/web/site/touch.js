// The page on a touch screen: a keypad for the questions and buttons for Escape, pause and
// full screen, which press the keys they stand for, as a keyboard would (the program takes
// them as keys, and a recording holds them as keys). Fingers on the picture steer the bats
// in the program itself. The page takes this layout on a screen whose pointer is a finger,
// or at the first touch.
(function () {
  'use strict';
  // label, KeyboardEvent.key, KeyboardEvent.code
  var keypad = [
    ['1', '1', 'Digit1'], ['2', '2', 'Digit2'], ['3', '3', 'Digit3'],
    ['4', '4', 'Digit4'], ['5', '5', 'Digit5'], ['6', '6', 'Digit6'],
    ['7', '7', 'Digit7'], ['8', '8', 'Digit8'], ['9', '9', 'Digit9'],
    ['\u232b', 'Backspace', 'Backspace'], ['0', '0', 'Digit0'], ['\u23ce', 'Enter', 'Enter'],
  ];
  var buttons = [
    ['Ende', 'Escape', 'Escape', 'Ende (Esc)'],
    ['Pause', 'p', 'KeyP', 'Pause (P)'],
  ];

  function press(type, key, code) {
    window.dispatchEvent(new KeyboardEvent(type, {key: key, code: code, bubbles: true,
                                                  cancelable: true}));
  }

  // A key held while the finger is on its button.
  function keyButton(label, key, code, title) {
    var button = document.createElement('button');
    button.type = 'button';
    button.tabIndex = -1;
    button.textContent = label;
    button.dataset.key = key;
    if (title) button.title = title;
    var held = false;
    function up() {
      if (held) press('keyup', key, code);
      held = false;
    }
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      if (!held) press('keydown', key, code);
      held = true;
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('pointerleave', up);
    return button;
  }

  function build() {
    var controls = document.createElement('div');
    controls.id = 'touch-controls';
    var pad = document.createElement('div');
    pad.id = 'keypad';
    keypad.forEach(function (k) { pad.appendChild(keyButton(k[0], k[1], k[2])); });
    var row = document.createElement('div');
    row.id = 'touch-buttons';
    buttons.forEach(function (b) { row.appendChild(keyButton(b[0], b[1], b[2], b[3])); });
    var full = document.createElement('button');
    full.type = 'button';
    full.tabIndex = -1;
    full.textContent = 'Vollbild';
    full.addEventListener('click', function () {
      if (window.Module && Module.toggleFullScreen) Module.toggleFullScreen();
    });
    row.appendChild(full);
    controls.appendChild(row);
    controls.appendChild(pad);
    document.body.appendChild(controls);
  }

  function useTouchLayout() {
    if (document.documentElement.classList.contains('touch')) return;
    document.documentElement.classList.add('touch');
    build();
  }

  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) {
    useTouchLayout();
  } else {
    window.addEventListener('touchstart', useTouchLayout, {once: true, capture: true});
  }
})();
