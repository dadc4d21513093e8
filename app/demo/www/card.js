// The card page: "scan card" opens the native card scanner and shows the
// number it hands back. A cancelled scan answers nothing, so the page keeps
// what it showed.
(function () {
  'use strict';

  function show(text) {
    document.getElementById('card-answer').textContent = text;
    console.log('Card: ' + text);
  }

  document.addEventListener('deviceready', function () {
    show('No card scanned yet.');
    document.getElementById('scan-card').addEventListener('click', function () {
      hybrid.require('hybrid/exec').exec(function (number) {
        show('Card number: ' + number);
      }, function (error) {
        show('Error: ' + error);
      }, 'CardScanner', 'scanCard', []);
    });
  }, false);
})();
