// The demo page: once the bridge is ready, a round trip through the native
// Echo service; the form sends the name typed to the same service; the lock
// card sets, verifies and changes a gesture pattern that the page keeps. It
// shows the life-cycle events and opened URLs the native side delivers; while
// a pattern is set, it answers the application's lock check, so returning to
// the application shows the gesture lock.
(function () {
  'use strict';

  function element(id) {
    return document.getElementById(id);
  }

  var events = [];
  ['resign', 'pause', 'resume', 'active'].forEach(function (name) {
    document.addEventListener(name, function () {
      events.push(name);
      element('events').textContent = 'Events: ' + events.join(', ');
      console.log('Event: ' + name);
    }, false);
  });

  window.handleOpenURL = function (url) {
    element('opened').textContent = 'Opened: ' + url;
    console.log('Opened URL: ' + url);
  };
  function echo(text, success, failure) {
    hybrid.require('hybrid/exec').exec(success, failure, 'Echo', 'echo', [text]);
  }

  function showDevice() {
    element('screen').textContent = window.innerWidth + ' x ' + window.innerHeight + ' @' + window.devicePixelRatio + 'x';
    element('language').textContent = navigator.language;
  }

  // ---- the gesture lock: the page keeps the pattern (for this run only), ----
  // ---- the native screen asks for it ----
  var ACCOUNT = 'demo@example.com';
  var pattern = '';

  function storedPattern() {
    return pattern;
  }

  function showLockAnswer(text) {
    element('lock-answer').textContent = text;
  }

  // Mode "0" sets a pattern (changes it when one is passed), "1" verifies it.
  function openLock(stored, mode, success) {
    hybrid.require('hybrid/exec').exec(success, function (error) {
      if (error === 'forgot') showLockAnswer('Forgot the pattern: logged out.');
      else showLockAnswer('The lock answered with an error: ' + error);
    }, 'LockPattern', 'showSecurityGrid', [ACCOUNT, stored === '' ? null : stored, mode]);
  }

  // What the native side asks of the page: who is signed in and the stored
  // pattern (the application locks itself while both are set), and logging out.
  window.nickname = function () { return storedPattern() === '' ? '' : ACCOUNT; };
  window.passcode = storedPattern;
  window.logout = function () {
    pattern = '';
    console.log('Logged out: the gesture pattern is forgotten');
  };

  function wireLock() {
    element('lock-set').addEventListener('click', function () {
      openLock('', '0', function (traced) {
        pattern = traced;
        showLockAnswer('Pattern set: ' + traced);
      });
    });
    element('lock-verify').addEventListener('click', function () {
      if (storedPattern() === '') {
        showLockAnswer('Set a pattern first.');
        return;
      }
      openLock(storedPattern(), '1', function () {
        showLockAnswer('Verified.');
      });
    });
    element('lock-change').addEventListener('click', function () {
      if (storedPattern() === '') {
        showLockAnswer('Set a pattern first.');
        return;
      }
      openLock(storedPattern(), '0', function (traced) {
        pattern = traced;
        showLockAnswer('Pattern changed: ' + traced);
      });
    });
  }

  document.addEventListener('deviceready', function () {
    // The moment the host's start is timed to (its log shows the page's console).
    console.log('deviceready');
    wireLock();
    var sent = 'hello from the page';
    element('status').textContent = 'Waiting for the native answer...';
    element('bridge').textContent = 'ready';
    showDevice();
    echo(sent, function (answer) {
      element('status').textContent = 'Round trip: ' + answer;
      element('light').className = 'light on';
      console.log('Round trip: sent "' + sent + '", native answered "' + answer + '"');
    }, function (error) {
      element('status').textContent = 'Round trip failed: ' + error;
      element('light').className = 'light failed';
      console.log('Round trip failed: ' + error);
    });

    element('hello-form').addEventListener('submit', function (event) {
      event.preventDefault();
      var name = element('name').value.trim();
      var greeting = 'Hello, ' + (name === '' ? 'stranger' : name) + '!';
      echo(greeting, function (answer) {
        element('answer').textContent = 'Native answered: ' + answer;
        console.log('Native answered: ' + answer);
      }, function (error) {
        element('answer').textContent = 'No answer: ' + error;
      });
    });
  }, false);
})();
