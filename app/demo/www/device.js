// The device page: the device's facts as the native side reports them; the
// keyboard's window events, with switches for its accessory bar and for
// scrolling; the splash screen shown again for two seconds; digits played
// as sounds; lines written to the device log.
(function () {
  'use strict';

  function element(id) {
    return document.getElementById(id);
  }

  function exec(service, action, args, success, failure) {
    hybrid.require('hybrid/exec').exec(success, failure, service, action, args);
  }

  function showDevice(info) {
    element('dev-model').textContent = info.model + ' (' + info.platform + ')';
    element('dev-version').textContent = info.version;
    element('dev-name').textContent = info.deviceName;
    element('dev-screen').textContent = parseFloat(info.deviceWidth) + ' x ' + parseFloat(info.deviceHeight) + ' px';
    element('dev-storage').textContent = Math.round(parseFloat(info.memery)) + ' MiB' + (info.isRoot === '1' ? ', jailbroken' : '');
    element('dev-hybrid').textContent = info.hybrid;
    element('dev-uuid').textContent = info.uuid.substring(0, 8) + '...';
    window.deviceInfo = info;
    console.log('Device: ' + JSON.stringify(info));
  }

  // ---- the keyboard's window events ----
  var keyboardEvents = [];
  function noteKeyboard(event) {
    var text = event.type.replace('native.', '');
    if (event.keyboardHeight !== undefined) text += ' ' + event.keyboardHeight;
    keyboardEvents.push(text);
    element('kb-events').textContent = 'Events: ' + keyboardEvents.slice(-4).join(', ') +
        ' (visible: ' + (hybrid.plugins.Keyboard.isVisible ? 'yes' : 'no') + ')';
    window.keyboardEvents = keyboardEvents;
  }
  ['native.keyboardshow', 'native.showkeyboard', 'native.keyboardhide', 'native.hidekeyboard'].forEach(function (type) {
    window.addEventListener(type, noteKeyboard, false);
  });

  function toggle(button, service, action, onText, offText) {
    var on = false;
    element(button).addEventListener('click', function () {
      on = !on;
      exec(service, action, [on]);
      element(button).textContent = on ? offText : onText;
    }, false);
  }

  function wire() {
    toggle('kb-bar', 'Keyboard', 'hideKeyboardAccessoryBar', 'Hide bar', 'Show bar');
    toggle('kb-scroll', 'Keyboard', 'disableScroll', 'Lock scroll', 'Unlock scroll');
    element('kb-close').addEventListener('click', function () {
      exec('Keyboard', 'close', []);
    }, false);

    element('splash-show').addEventListener('click', function () {
      exec('SplashScreen', 'show', []);
      element('splash-answer').textContent = 'Splash shown; it goes in 2 s.';
      setTimeout(function () {
        exec('SplashScreen', 'hide', []);
        element('splash-answer').textContent = 'Splash shown and hidden again.';
      }, 2000);
    }, false);

    element('sound-play').addEventListener('click', function () {
      var text = element('sound-text').value;
      exec('PlaySound', 'play', [text]);
      element('sound-answer').textContent = 'Played: ' + text;
    }, false);
    element('console-log').addEventListener('click', function () {
      exec('Console', 'logLevel', ['LOG', 'The device page says hello']);
      exec('Console', 'logLevel', ['WARN', 'This line came from the page']);
      element('sound-answer').textContent = 'Two lines written to the device log.';
    }, false);
  }

  document.addEventListener('deviceready', function () {
    wire();
    exec('Device', 'getDeviceInfo', [], showDevice, function (error) {
      element('dev-model').textContent = 'error: ' + error;
    });
    window.devicePageReady = true;
  }, false);
})();
