// The barcode page: Scan opens the native scanner and shows what it read (or
// that the user cancelled); Encode shows the scanner's answer to encoding.
(function () {
  'use strict';

  function show(text) {
    document.getElementById('barcode-answer').textContent = text;
    console.log('Barcode: ' + text);
  }

  function scanner(action, args, success) {
    hybrid.require('hybrid/exec').exec(success, function (error) {
      show('Error: ' + error);
    }, 'BarcodeScanner', action, args);
  }

  document.addEventListener('deviceready', function () {
    document.getElementById('barcode-answer').textContent = 'Nothing scanned yet.';
    document.getElementById('scan').addEventListener('click', function () {
      scanner('scan', [], function (answer) {
        if (answer.cancelled) show('Cancelled.');
        else show(answer.format + ': ' + answer.text);
      });
    });
    document.getElementById('encode').addEventListener('click', function () {
      scanner('encode', ['TEXT_TYPE', 'hello'], function () {});
    });
  }, false);
})();
