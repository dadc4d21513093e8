// The in-app browser demo: opens a page of the bundle in the browser screen
// (toolbar at the bottom or the top, or hidden until shown), lists the
// events the browser sends, and runs scripts in its page.
(function () {
  'use strict';

  var PAGE = 'inappbrowser-page.html';

  function element(id) {
    return document.getElementById(id);
  }

  function exec(success, failure, action, args) {
    hybrid.require('hybrid/exec').exec(success, failure, 'InAppBrowser', action, args);
  }

  var events = [];
  function showEvent(event) {
    if (!event || !event.type) return;
    events.push(event.type + (event.message ? ' (' + event.message + ')' : ''));
    element('iab-events').textContent = 'Events: ' + events.join(', ');
    console.log('In-app browser event: ' + event.type + (event.url ? ' ' + event.url : ''));
  }

  function open(options) {
    events = [];
    exec(showEvent, showEvent, 'open', [PAGE, '_blank', options]);
  }

  function answer(text) {
    element('iab-answer').textContent = text;
    console.log('In-app browser answer: ' + text);
  }

  function runScript(source, describe) {
    exec(function (values) {
      answer(describe(values[0]));
    }, function (error) {
      answer('The script failed: ' + error);
    }, 'injectScriptCode', [source]);
  }

  document.addEventListener('deviceready', function () {
    element('iab-open').addEventListener('click', function () { open('location=yes'); });
    element('iab-top').addEventListener('click', function () { open('toolbarposition=top,closebuttoncaption=Close'); });
    element('iab-hidden').addEventListener('click', function () { open('hidden=yes'); });
    element('iab-show').addEventListener('click', function () { exec(null, null, 'show', []); });
    element('iab-close').addEventListener('click', function () { exec(null, null, 'close', []); });
    element('iab-title').addEventListener('click', function () {
      runScript("document.getElementById('title').textContent", function (title) {
        return 'Its title: ' + title;
      });
    });
    element('iab-colour').addEventListener('click', function () {
      runScript("document.documentElement.style.backgroundColor = '#ffe9a8'", function (colour) {
        return 'Its background is now ' + colour;
      });
    });
    element('iab-events').textContent = 'No event yet.';
    console.log('In-app browser demo ready');
  }, false);
})();
