// Drives the control the way the suite's pages do and reports each check to
// the host ("ok NAME" or "fail NAME: detail"), then "done" and quit.
(function () {
  const post = (text) => window.webkit.messageHandlers.lunetHost.postMessage(String(text));
  const check = (name, ok, detail) => post((ok ? 'ok ' : 'fail ') + name + (ok ? '' : ': ' + detail));
  const same = (name, actual, expected) => check(name, JSON.stringify(actual) === JSON.stringify(expected), 'got ' + JSON.stringify(actual) + ', expected ' + JSON.stringify(expected));
  const mode = new URLSearchParams(location.search).get('mode') || 'api';

  if (typeof ActiveXObject === 'undefined') {
    post('no control: ActiveXObject ' + typeof window.ActiveXObject + ', element ' + typeof document.getElementById('ctl').InitVelmor);
    post('quit:0');
    return;
  }

  if (mode === 'init-only') {
    post('init ' + new ActiveXObject('Lunet.DrvInterface').InitVelmor());
    post('quit:0');
    return;
  }

  if (mode === 'reload') {
    const control = new ActiveXObject('Lunet.DrvInterface');
    if (sessionStorage.getItem('reloaded')) {
      post('reloaded init ' + control.InitVelmor());
      post('quit:0');
      return;
    }
    sessionStorage.setItem('reloaded', '1');
    post('started ' + control.InitVelmor() + ' ' + control.HttpRequest(3, 1, ''));
    control.attachEvent('HttpReqResult', (...args) => post('event before reload ' + args.join(',')));
    setTimeout(() => location.reload(), 300);
    return;
  }

  try {
    const byName = new ActiveXObject('Lunet.DrvInterface');
    const byVersion = new ActiveXObject('Lunet.DrvInterface.1');
    const element = document.getElementById('ctl');
    check('three controls', byName !== byVersion && typeof element.InitVelmor === 'function', 'not created');
    let threw = false;
    try { ActiveXObject('Lunet.DrvInterface'); } catch (e) { threw = e instanceof TypeError; }
    check('constructor needs new', threw, 'no TypeError');
    threw = false;
    try { new ActiveXObject('Other.Thing'); } catch (e) { threw = true; }
    check('unknown ProgID refused', threw, 'created');
    check('other classid is no control', document.getElementById('plain').InitVelmor === undefined, 'has methods');

    // Before InitVelmor: empty values, 207, both flags 0.
    same('GetPCID before', byName.GetPCID(), '');
    same('GetDeviceDetail before', byName.GetDeviceDetail(), '');
    same('HttpRequest before', byName.HttpRequest(3, 1, ''), 207);
    same('flags before', [byName.UACEnabled(), byName.IEIsProtectedMode()], [0, 0]);
    same('DisplayDevicePropertiesPage before', byName.DisplayDevicePropertiesPage('X'), 0);

    same('InitVelmor', byName.InitVelmor(), 1);
    same('InitVelmor twice', byName.InitVelmor(), 1);
    same('element InitVelmor', element.InitVelmor(), 1);
    const pcid = byName.GetPCID();
    check('GetPCID', /^[0-9A-Fa-f-]{8,}$/.test(pcid), pcid);
    same('PCID shared', element.GetPCID(), pcid);
    same('Invoke by DISPID', byName.Invoke(3), pcid);
    threw = false;
    try { byName.Invoke(99); } catch (e) { threw = true; }
    check('unknown DISPID refused', threw, 'answered');
    threw = false;
    try { byName.HttpRequest(3); } catch (e) { threw = e.name === 'TypeError'; }
    check('missing arguments refused', threw, 'answered');
    const detail = new DOMParser().parseFromString(byName.GetDeviceDetail(), 'application/xml');
    const devices = detail.getElementsByTagName('device');
    check('GetDeviceDetail', devices.length > 50, devices.length + ' devices');
    const key = devices[0].getAttribute('deviceid');
    check('GetComputerInfo', byName.GetComputerInfo().includes('<computer>'), 'no computer');
    same('GetUpgradeDetail without server data', byName.GetUpgradeDetail(key), '');
    same('GetVersionDetail unknown', byName.GetVersionDetail(key), '');
    same('DisplayDevicePropertiesPage unknown', byName.DisplayDevicePropertiesPage('0123'), 202);
    check('UploadUseExternProcess', typeof byName.UploadUseExternProcess() === 'number', 'not a number');
    same('flags after', [byName.UACEnabled(), byName.IEIsProtectedMode()], [0, 0]);
    same('unknown request', byName.HttpRequest(99, 0, ''), 206);
    same('synchronous request', byName.HttpRequest(3, 0, ''), 101);
    same('synchronous -1', byName.HttpRequest(3, -1, ''), 101);

    // Events: attachEvent, addEventListener, the element's listeners and
    // <script for event> blocks, each in the order connected.
    const order = [];
    const first = (...args) => order.push(['attach', ...args]);
    const removed = () => order.push(['removed']);
    byName.attachEvent('HttpReqResult', first);
    byName.attachEvent('HttpReqResult', removed);
    byName.detachEvent('HttpReqResult', removed);
    byName.addEventListener('HttpReqResult', (...args) => order.push(['listener', ...args]));
    element.addEventListener('HttpReqResult', (...args) => order.push(['element', ...args]));
    byName.attachEvent('HttpReqResult', () => { throw new Error('a handler that throws'); });
    byName.attachEvent('HttpReqResult', () => order.push(['after throw']));
    same('attachEvent unknown', byName.attachEvent('NoSuchEvent', first), false);
    same('asynchronous 1', byName.HttpRequest(3, 1, ''), 0);
    same('asynchronous 7', element.HttpRequest(3, 7, ''), 0);
    let waited = 0;
    const timer = setInterval(() => {
      const scripts = window.scriptForEvents || [];
      if (order.length < 4 || scripts.length < 1) {
        if (++waited < 200) return;
      }
      clearInterval(timer);
      const result = [3, 0, 'get device list from server', 101];
      same('event order', order.filter((e) => e[0] !== 'element'), [['attach', ...result], ['listener', ...result], ['after throw']]);
      same('element event', order.filter((e) => e[0] === 'element'), [['element', ...result]]);
      same('script for event', scripts, [result]);
      byName.UnintVelmor();
      same('after UnintVelmor', [byName.GetPCID(), byName.HttpRequest(3, 1, '')], ['', 207]);
      post('done');
      post('quit:0');
    }, 50);
  } catch (error) {
    post('fail exception: ' + error + ' ' + error.stack);
    post('quit:1');
  }
})();
