// The camera page: "Camera" takes a picture fitted into 320 x 320 points,
// straightened, as a temporary file; "Library" picks one as Base64 data;
// "Clean up" deletes the temporary files. The answer and the picture show
// below the buttons.
(function () {
  'use strict';

  function element(id) {
    return document.getElementById(id);
  }

  function camera(action, args, success) {
    hybrid.require('hybrid/exec').exec(success, function (error) {
      element('camera-answer').textContent = 'The camera answered with an error: ' + error;
      console.log('Camera error: ' + error);
    }, 'Camera', action, args);
  }

  function show(text, source, logged) {
    element('camera-answer').textContent = text;
    if (source) element('camera-picture').setAttribute('src', source);
    console.log('Camera: ' + (logged || text));
  }

  // quality, destination (0 data, 1 file), source (0 library, 1 camera), width,
  // height, encoding (0 JPEG), media (0 pictures), editing, straighten, save.
  function takePicture() {
    camera('takePicture', [60, 1, 1, 320, 320, 0, 0, false, true, false], function (url) {
      show('Picture file: ' + url.substring(url.lastIndexOf('/') + 1), url, 'Picture file: ' + url);
    });
  }

  function pickFromLibrary() {
    camera('takePicture', [60, 0, 0, 160, 160, 0, 0, false, true, false], function (data) {
      show('Library picture: ' + data.length + ' characters of Base64', 'data:image/jpeg;base64,' + data);
    });
  }

  function cleanUp() {
    camera('cleanup', [], function () {
      show('Temporary pictures deleted.');
    });
  }

  document.addEventListener('deviceready', function () {
    element('camera-take').addEventListener('click', takePicture, false);
    element('camera-library').addEventListener('click', pickFromLibrary, false);
    element('camera-cleanup').addEventListener('click', cleanUp, false);
    window.cameraPageReady = true;
  }, false);
})();
