// The demo page: once the bridge is ready, a round trip through the native
// Echo service; the form sends the name typed to the same service.
(function () {
  'use strict';

  function element(id) {
    return document.getElementById(id);
  }

  function echo(text, success, failure) {
    hybrid.require('hybrid/exec').exec(success, failure, 'Echo', 'echo', [text]);
  }

  function showDevice() {
    element('screen').textContent = window.innerWidth + ' x ' + window.innerHeight + ' @' + window.devicePixelRatio + 'x';
    element('language').textContent = navigator.language;
  }

  document.addEventListener('deviceready', function () {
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
