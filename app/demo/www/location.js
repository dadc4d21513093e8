// The position and network page: the connection type as the native side
// reports it, and every change after; "Where am I?" asks for one position
// with high accuracy, "Watch" follows the position until "Stop watching".
(function () {
  'use strict';

  var watchId = 'demo-watch';
  var watchCount = 0;
  var changes = [];

  function element(id) {
    return document.getElementById(id);
  }

  function exec(service, action, args, success, failure) {
    hybrid.require('hybrid/exec').exec(success, failure, service, action, args);
  }

  function describe(position) {
    return position.latitude.toFixed(5) + ', ' + position.longitude.toFixed(5) +
      ' (\u00b1' + Math.round(position.accuracy) + ' m)';
  }

  function showError(error) {
    var text = 'code ' + error.code + (error.message ? ': ' + error.message : '');
    element('location-error').textContent = text;
    console.log('Location error: ' + text);
  }

  function onConnection(type) {
    var shown = element('connection').textContent;
    if (shown !== '-') {
      changes.push(type);
      element('connection-changes').textContent = changes.join(', ');
    }
    element('connection').textContent = type;
    console.log('Connection: ' + type);
  }

  function locate() {
    element('position').textContent = 'locating...';
    exec('Geolocation', 'getLocation', [true], function (position) {
      element('position').textContent = describe(position);
      console.log('Position: ' + describe(position));
    }, showError);
  }

  function watch() {
    watchCount = 0;
    element('watch-state').textContent = 'waiting for a position';
    exec('Geolocation', 'addWatch', [watchId, true], function (position) {
      watchCount += 1;
      element('watch-state').textContent = watchCount + (watchCount === 1 ? ' position, ' : ' positions, ') +
        'last ' + describe(position);
    }, showError);
  }

  function unwatch() {
    exec('Geolocation', 'clearWatch', [watchId]);
    element('watch-state').textContent = 'off after ' + watchCount + (watchCount === 1 ? ' position' : ' positions');
  }

  document.addEventListener('deviceready', function () {
    exec('Connection', 'getConnectionInfo', [], onConnection, function (error) {
      element('connection').textContent = 'error: ' + error;
    });
    element('locate').addEventListener('click', locate, false);
    element('watch').addEventListener('click', watch, false);
    element('unwatch').addEventListener('click', unwatch, false);
    window.locationPageReady = true;
  }, false);
})();
