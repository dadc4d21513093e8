// Shows what the Device plugin answers through the bridge.
export class DeviceAnswer extends HTMLElement {
  connectedCallback() {
    const answer = document.createElement('p');
    answer.id = 'plugin-answer';
    answer.textContent = 'No answer yet';
    this.append(answer);
    document.addEventListener('deviceready', () => {
      hybrid.require('hybrid/exec').exec((info) => { answer.textContent = `Device: ${info.model}`; },
        (error) => { answer.textContent = `Device failed: ${error}`; }, 'Device', 'getDeviceInfo', []);
    });
  }
}
