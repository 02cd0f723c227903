// The driver manager: every action goes through the DrvInterface control.
'use strict';

const drv = document.getElementById('drv');
const $ = (id) => document.getElementById(id);
const REQ = { uploadList: 2, fetchList: 3, uploadDrivers: 4, download: 5, backup: 6, install: 7 };

const state = {
  ready: false,
  classes: [],          // [{guid, name, desc, devices: [...]}]
  byKey: new Map(),     // device key -> device
  selectedKey: null,
  newest: new Map(),    // device key -> newest server version (from GetUpgradeDetail)
  busy: null,           // the request id of the long operation running, if any
  checked: false,       // the server's data has been fetched this session
};

// ---------- small helpers ----------
function escapeHtml(text) {
  return String(text == null ? '' : text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}
const escapeXml = escapeHtml;

function parseXml(text) {
  if (!text) return null;
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  return doc.getElementsByTagName('parsererror').length ? null : doc;
}

function childText(element, name) {
  for (const child of element.children) if (child.tagName === name) return child.textContent;
  return '';
}

function requestParam(items, path) {
  const attr = path ? ' path="' + escapeXml(path) + '"' : '';
  return '<?xml version="1.0"?><ORLN><param' + attr + '>' +
    items.map((item) => '<DeviceId>' + escapeXml(item) + '</DeviceId>').join('') + '</param></ORLN>';
}

function baseName(path) {
  return String(path).split(/[\\/]/).pop();
}

function notice(text, kind) {
  const box = $('notice');
  box.textContent = text;
  box.className = 'notice ' + (kind || 'ok');
  box.hidden = !text;
}

function progress(text, percent) {
  const strip = $('progress-strip');
  if (text == null) { strip.hidden = true; return; }
  strip.hidden = false;
  $('progress-text').textContent = text;
  $('progress-fill').style.width = Math.max(0, Math.min(100, percent)) + '%';
}

function setBusy(requestId) {
  state.busy = requestId;
  for (const id of ['check-updates', 'install-selected', 'backup-selected', 'upload-selected', 'upload-extern'])
    $(id).disabled = requestId != null || ($(id).dataset.empty === '1');
}

// ---------- the device snapshot ----------
function loadDevices() {
  const doc = parseXml(drv.GetDeviceDetail());
  state.classes = [];
  state.byKey.clear();
  if (!doc) return;
  for (const cls of doc.documentElement.getElementsByTagName('class')) {
    const entry = { guid: cls.getAttribute('guid'), name: cls.getAttribute('name'), desc: cls.getAttribute('desc') || cls.getAttribute('name'), devices: [] };
    for (const dev of cls.getElementsByTagName('device')) {
      const device = {
        key: dev.getAttribute('deviceid'),
        upload: dev.getAttribute('upload') === '1',
        upgrade: dev.getAttribute('upgrade') === '1',
        use: dev.getAttribute('use') !== '0',
        id: childText(dev, 'id'), desc: childText(dev, 'desc'), hwid: childText(dev, 'hwid'),
        location: childText(dev, 'location'), status: Number(childText(dev, 'status')) || 0,
        problem: Number(childText(dev, 'problem')) || 0, version: childText(dev, 'version'),
        date: childText(dev, 'date'), provider: childText(dev, 'provider'), mfg: childText(dev, 'mfg'),
        className: entry.name, classDesc: entry.desc,
      };
      entry.devices.push(device);
      state.byKey.set(device.key, device);
    }
    if (entry.devices.length) state.classes.push(entry);
  }
}

function readVersions(parent) {
  const versions = [];
  for (const v of parent.getElementsByTagName('version')) {
    versions.push({ id: childText(v, 'Id'), version: childText(v, 'Version'), date: childText(v, 'Date'), size: Number(childText(v, 'Size')) || 0, provider: childText(v, 'Provider'), manufactory: childText(v, 'Manufactory') });
  }
  return versions;
}

function dateValue(text) {
  const parts = String(text).split('-').map(Number);
  return parts.length === 3 && parts.every((n) => !isNaN(n)) ? parts[0] * 10000 + parts[1] * 100 + parts[2] : 0;
}

function upgradesOf(key) {
  const doc = parseXml(drv.GetUpgradeDetail(key));
  return doc ? readVersions(doc.documentElement) : [];
}

function newestOf(versions) {
  return versions.reduce((best, v) => (!best || dateValue(v.date) > dateValue(best.date) ? v : best), null);
}

function refreshNewest() {
  state.newest.clear();
  for (const device of state.byKey.values()) {
    if (!device.upgrade) continue;
    const newest = newestOf(upgradesOf(device.key));
    if (newest) state.newest.set(device.key, newest);
  }
}

function sizeText(bytes) {
  if (!bytes) return '';
  return bytes >= 1048576 ? (bytes / 1048576).toFixed(1) + ' MB' : Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

function statusBadge(device) {
  if (!device.use) return '<span class="badge off">已停用</span>';
  if (device.problem) return '<span class="badge bad">' + escapeHtml(problemText(device.problem)) + '</span>';
  return '';
}

// ---------- views ----------
function deviceRow(device, extra) {
  const driver = device.version ? device.version + ' · ' + device.date + ' · ' + device.provider : '未安装驱动';
  let badges = statusBadge(device);
  if (device.upgrade) badges += '<span class="badge new">可升级</span>';
  if (device.upload) badges += '<span class="badge up">可上传</span>';
  return '<div class="icon">' + ClassIcons.forClass(device.className) + '</div>' +
    '<div class="main"><div class="name">' + escapeHtml(device.desc) + badges + '</div>' +
    '<div class="sub">' + escapeHtml(driver) + '</div></div>' + (extra || '');
}

// The list is written as one piece of HTML (thousands of devices draw in
// one layout); clicks are handled once for the whole list.
function renderDevices() {
  const parts = [];
  const lazy = state.byKey.size > 512;
  for (const cls of state.classes) {
    parts.push('<div class="group"><div class="group-head">' + ClassIcons.forClass(cls.name) + escapeHtml(cls.desc) + ' (' + cls.devices.length + ')</div>');
    // Rows go in blocks; on a machine with very many devices the engine lays
    // them out only when they come near the visible part of the list. Small
    // lists are drawn whole: a lazily drawn block that the list is scrolled
    // to while it is rebuilt can stay blank until the next scroll.
    cls.devices.forEach((device, i) => {
      if (i % 32 === 0) parts.push((i ? '</div>' : '') + (lazy ? '<div class="block lazy">' : '<div class="block">'));
      parts.push('<div class="row selectable' + (device.key === state.selectedKey ? ' selected' : '') + '" data-key="' + escapeHtml(device.key) + '">' + deviceRow(device) + '</div>');
    });
    parts.push('</div></div>');
  }
  $('device-list').innerHTML = parts.join('');
  $('count-devices').textContent = state.byKey.size || '';
  const upgrades = [...state.byKey.values()].filter((d) => d.upgrade).length;
  $('count-updates').textContent = upgrades || '';
  const uploads = [...state.byKey.values()].filter((d) => d.upload).length;
  $('count-upload').textContent = uploads || '';
}

function selectDevice(key) {
  state.selectedKey = key;
  const previous = $('device-list').querySelector('.row.selected');
  if (previous) previous.classList.remove('selected');
  const row = $('device-list').querySelector('.row[data-key="' + key + '"]');
  if (row) row.classList.add('selected');
  const device = state.byKey.get(key);
  const box = $('device-detail');
  if (!device) { box.innerHTML = '<div class="empty">选择一个设备查看驱动详情</div>'; return; }
  const rows = [
    ['类别', device.classDesc], ['状态', device.problem ? problemText(device.problem) : (device.use ? '正常' : '已停用')],
    ['版本', device.version || '—'], ['日期', device.date || '—'], ['提供商', device.provider || '—'],
    ['制造商', device.mfg || '—'], ['位置', device.location || '—'],
  ];
  let html = '<h3>' + escapeHtml(device.desc) + '</h3><div class="meta">' + escapeHtml(device.hwid) + '</div>' +
    '<table>' + rows.map(([k, v]) => '<tr><td>' + k + '</td><td>' + escapeHtml(v) + '</td></tr>').join('') + '</table>' +
    '<div class="actions"><button class="small" id="show-properties">设备属性</button></div>';
  const versionDoc = parseXml(drv.GetVersionDetail(key));
  const item = versionDoc && versionDoc.documentElement.getElementsByTagName('item')[0];
  const newer = new Set(upgradesOf(key).map((v) => v.id));
  if (item) {
    html += '<h4>服务器上的驱动版本</h4>';
    const versions = readVersions(item);
    if (!versions.length) html += '<div class="v-sub">服务器没有此设备的驱动</div>';
    for (const v of versions) {
      html += '<div class="version' + (newer.has(v.id) ? ' newer' : '') + '"><div>' + escapeHtml(v.version) +
        (newer.has(v.id) ? '<span class="badge new">较新</span>' : '') + '</div><div class="v-sub">' +
        escapeHtml(v.date + ' · ' + v.provider + (v.size ? ' · ' + sizeText(v.size) : '')) + '</div>' +
        (newer.has(v.id) ? '<button class="small install-one" data-id="' + escapeHtml(v.id) + '">下载并安装</button>' : '') + '</div>';
    }
  } else {
    html += '<div class="v-sub">' + (state.checked ? '服务器不认识此设备' : '“检查更新”后可查看服务器上的驱动版本') + '</div>';
  }
  box.innerHTML = html;
  $('show-properties').addEventListener('click', () => {
    const code = drv.DisplayDevicePropertiesPage(key);
    if (code !== 0) notice('无法显示设备属性：' + codeMessage(code), 'error');
  });
  for (const button of box.querySelectorAll('.install-one'))
    button.addEventListener('click', () => downloadAndInstall([key + ' ' + button.dataset.id]));
}

function renderUpdates() {
  const list = $('update-list');
  list.innerHTML = '';
  const devices = [...state.byKey.values()].filter((d) => d.upgrade && state.newest.has(d.key));
  $('updates-hint').textContent = devices.length ? '有 ' + devices.length + ' 个设备可以升级驱动。' :
    (state.checked ? '所有设备的驱动都是最新的。' : '先“检查更新”，这里会列出有新驱动的设备。');
  for (const device of devices) {
    const newest = state.newest.get(device.key);
    const row = document.createElement('div');
    row.className = 'row';
    row.dataset.key = device.key;
    row.innerHTML = '<input type="checkbox" checked>' +
      deviceRow(device, '<div class="side">' + escapeHtml(device.version || '未安装') + ' → <b>' + escapeHtml(newest.version) + '</b><br>' +
        escapeHtml(newest.date) + (newest.size ? ' · ' + sizeText(newest.size) : '') +
        '<div class="mini-bar"><div></div></div><div class="file-state"></div></div>');
    list.appendChild(row);
  }
  $('install-selected').dataset.empty = devices.length ? '0' : '1';
  setBusy(state.busy);
}

function renderBackup() {
  const parts = [];
  let count = 0;
  for (const cls of state.classes) {
    for (const device of cls.devices) {
      if (!device.version) continue;
      parts.push('<label class="row" data-key="' + escapeHtml(device.key) + '"><input type="checkbox">' + deviceRow(device) + '</label>');
      ++count;
    }
  }
  $('backup-list').innerHTML = parts.join('');
  $('backup-selected').dataset.empty = count ? '0' : '1';
  setBusy(state.busy);
}

function renderUpload() {
  const list = $('upload-list');
  list.innerHTML = '';
  const devices = [...state.byKey.values()].filter((d) => d.upload);
  $('upload-hint').textContent = devices.length ? '服务器缺少这 ' + devices.length + ' 个驱动，上传可以帮助其他用户。' :
    (state.checked ? '服务器不需要本机的驱动。' : '先“检查更新”，这里会列出服务器需要的驱动。');
  for (const device of devices) {
    const row = document.createElement('div');
    row.className = 'row';
    row.dataset.key = device.key;
    row.innerHTML = deviceRow(device, '<div class="files"><div class="file-state side"></div><div class="mini-bar"><div></div></div></div>');
    list.appendChild(row);
  }
  $('upload-selected').dataset.empty = devices.length ? '0' : '1';
  setBusy(state.busy);
}

function renderComputer() {
  const doc = parseXml(drv.GetComputerInfo());
  const box = $('computer-info');
  if (!doc) { box.innerHTML = '<div class="empty">无法读取电脑信息</div>'; return; }
  const root = doc.documentElement;
  const section = (tag) => root.getElementsByTagName(tag)[0];
  const card = (title, element, fields) => {
    if (!element) return '';
    return '<div class="card"><h3>' + title + '</h3><table>' + fields.map(([label, name]) =>
      '<tr><td>' + label + '</td><td>' + escapeHtml(childText(element, name) || '—') + '</td></tr>').join('') + '</table></div>';
  };
  const computer = section('computer');
  box.innerHTML =
    card('电脑', computer, [['品牌', 'name'], ['类型', 'type'], ['主机名', 'hostname'], ['设备标识', 'deviceid']]) +
    '<div class="card"><h3>本机标识</h3><table><tr><td>PCID</td><td>' + escapeHtml(drv.GetPCID()) + '</td></tr></table></div>' +
    card('型号', section('verdor'), [['厂商', 'Manufacture'], ['产品', 'Product'], ['版本', 'Version'], ['序列号', 'SerialNumber'], ['UUID', 'UUID']]) +
    card('主板', section('mainboard'), [['厂商', 'Manufacture'], ['型号', 'Product'], ['版本', 'Version'], ['序列号', 'SerialNumber']]) +
    card('BIOS', section('smbios'), [['厂商', 'Manufacture'], ['版本', 'Version'], ['日期', 'ReleaseDate']]) +
    card('机箱', section('chassis'), [['厂商', 'Manufacture'], ['版本', 'Version'], ['序列号', 'SerialNumber'], ['资产标签', 'AssetTag']]);
  if (computer) {
    const model = childText(section('verdor') || computer, 'Product');
    $('computer-line').textContent = [childText(computer, 'name'), model, childText(computer, 'type')].filter(Boolean).join(' · ');
  }
}

function renderAll() {
  renderDevices();
  renderUpdates();
  state.backupDrawn = false;  // drawn when its view is first shown
  if ($('view-backup').classList.contains('active')) showView('backup');
  renderUpload();
  if (state.selectedKey) selectDevice(state.selectedKey);
}

// ---------- requests and their events ----------
// One handler per running request id; the control's events are routed by id.
const handlers = new Map();

function startRequest(id, async, param, handler) {
  if (handler) handlers.set(id, handler);
  const code = drv.HttpRequest(id, async, param || '');
  if (code !== 0) handlers.delete(id);
  return code;
}

drv.attachEvent('HttpReqResult', (id, status, fileName, result) => {
  const handler = handlers.get(id);
  if (handler && handler.result) handler.result(status, fileName, result);
});
drv.attachEvent('HttpReqSendFile', (id, status, percent, done, total, fileName) => {
  const handler = handlers.get(id);
  if (handler && handler.progress) handler.progress(percent, done, total, fileName);
});

function finish(id, text, kind) {
  handlers.delete(id);
  setBusy(null);
  progress(null);
  if (text) notice(text, kind);
  window.dispatchEvent(new CustomEvent('vantro-finished', { detail: { id, text, kind } }));
}

function checkUpdates() {
  notice('');
  setBusy(REQ.uploadList);
  progress('正在上传设备列表（1/2）…', 15);
  const failed = (code) => finish(state.busy, '检查更新失败：' + codeMessage(code), 'error');
  const fetchList = () => {
    progress('正在获取服务器的驱动信息（2/2）…', 60);
    state.busy = REQ.fetchList;
    const code = startRequest(REQ.fetchList, 1, '', {
      result: (status, name, result) => {
        if (result !== 0) return failed(result);
        state.checked = true;
        loadDevices();
        refreshNewest();
        renderAll();
        const count = state.newest.size;
        finish(REQ.fetchList, count ? '发现 ' + count + ' 个设备有新驱动。' : '所有设备的驱动都是最新的。', 'ok');
      },
    });
    if (code !== 0) failed(code);
  };
  const code = startRequest(REQ.uploadList, 1, '', {
    result: (status, name, result) => (result === 0 ? fetchList() : failed(result)),
  });
  if (code !== 0) failed(code);
}

function rowOf(listId, key) {
  return $(listId).querySelector('.row[data-key="' + key + '"]');
}

function showFileProgress(listId, key, percent, text) {
  const row = rowOf(listId, key);
  if (!row) return;
  const bar = row.querySelector('.mini-bar div');
  if (bar) bar.style.width = percent + '%';
  const label = row.querySelector('.file-state');
  if (label && text != null) label.textContent = text;
}

// items: "KEY DRIVERID" texts.
function downloadAndInstall(items) {
  if (!items.length) return;
  notice('');
  showView('updates');
  setBusy(REQ.download);
  const keys = items.map((item) => item.split(' ')[0]);
  const downloaded = [];
  let finished = 0;
  progress('正在下载驱动（0/' + items.length + '）…', 0);
  const code = startRequest(REQ.download, 1, requestParam(items), {
    progress: (percent, done, total, file) => {
      const key = baseName(file).replace(/\.zip$/i, '');
      showFileProgress('update-list', key, percent, '下载中 ' + percent + '%');
      progress('正在下载驱动（' + (finished + 1) + '/' + items.length + '）：' + ((state.byKey.get(key) || {}).desc || key), ((finished + percent / 100) / items.length) * 100);
    },
    result: (status, file, result) => {
      if (status === 0) {
        const key = baseName(file).replace(/\.zip$/i, '');
        ++finished;
        if (result === 0) downloaded.push(key);
        showFileProgress('update-list', key, result === 0 ? 100 : 0, result === 0 ? '已下载' : '下载失败：' + codeText(result));
        return;
      }
      if (status !== 2) return;
      if (result !== 0 && !downloaded.length) return finish(REQ.download, '下载失败：' + codeMessage(result), 'error');
      const ready = keys.filter((key) => downloaded.includes(key));
      if (!ready.length) return finish(REQ.download, '没有下载成功的驱动', 'error');
      const installCode = drv.HttpRequest(REQ.install, 0, requestParam(ready));
      for (const key of ready) showFileProgress('update-list', key, 100, installCode === 0 ? '正在安装' : '安装未启动');
      finish(REQ.download, installCode === 0 ? '已下载 ' + ready.length + ' 个驱动，驱动安装程序已启动。' :
        '驱动已下载，但安装程序无法启动：' + codeMessage(installCode), installCode === 0 ? 'ok' : 'error');
    },
  });
  if (code !== 0) finish(REQ.download, '无法开始下载：' + codeMessage(code), 'error');
}

function installSelected() {
  const items = [];
  for (const row of $('update-list').querySelectorAll('.row')) {
    if (!row.querySelector('input').checked) continue;
    const newest = state.newest.get(row.dataset.key);
    if (newest) items.push(row.dataset.key + ' ' + newest.id);
  }
  if (!items.length) return notice('请先勾选要升级的设备', 'error');
  downloadAndInstall(items);
}

function backupSelected() {
  const keys = [...$('backup-list').querySelectorAll('.row')].filter((row) => row.querySelector('input').checked).map((row) => row.dataset.key);
  if (!keys.length) return notice('请先勾选要备份的驱动', 'error');
  const answer = String(drv.SeletePath('选择保存驱动备份的文件夹'));
  const bar = answer.indexOf('|');
  const code = Number(answer.slice(0, bar));
  const folder = answer.slice(bar + 1);
  if (code !== 0) return finish(null, code === 300 ? '已取消备份' : '无法使用该文件夹：' + codeMessage(code), code === 300 ? 'ok' : 'error');
  notice('');
  setBusy(REQ.backup);
  progress('正在备份驱动…', 0);
  const start = startRequest(REQ.backup, 1, requestParam(keys, folder), {
    progress: (percent, done, total, desc) => progress('正在备份（' + done + '/' + total + '）：' + desc, percent),
    result: (status, text, result) => {
      if (status !== 2) return;
      finish(REQ.backup, result === 0 ? '驱动已备份到 ' + folder : '备份未完成：' + codeMessage(result), result === 0 ? 'ok' : 'error');
    },
  });
  if (start !== 0) finish(REQ.backup, '无法开始备份：' + codeMessage(start), 'error');
}

function uploadSelected() {
  const keys = [...$('upload-list').querySelectorAll('.row')].map((row) => row.dataset.key);
  if (!keys.length) return;
  notice('');
  setBusy(REQ.uploadDrivers);
  progress('正在备份并上传驱动…', 0);
  let sent = 0;
  const code = startRequest(REQ.uploadDrivers, 1, requestParam(keys), {
    progress: (percent, done, total, file) => {
      const key = baseName(file).replace(/\.zip$/i, '');
      showFileProgress('upload-list', key, percent, '上传中 ' + percent + '%');
      progress('正在上传驱动（' + (sent + 1) + '/' + keys.length + '）', ((sent + percent / 100) / keys.length) * 100);
    },
    result: (status, file, result) => {
      if (status === 0) {
        const key = baseName(file).replace(/\.zip$/i, '');
        ++sent;
        showFileProgress('upload-list', key, result === 0 ? 100 : 0, result === 0 ? '已上传' : '上传失败：' + codeText(result));
        return;
      }
      if (status === 2) finish(REQ.uploadDrivers, result === 0 ? '上传完成，谢谢！' : '上传未完成：' + codeMessage(result), result === 0 ? 'ok' : 'error');
    },
  });
  if (code !== 0) finish(REQ.uploadDrivers, '无法开始上传：' + codeMessage(code), 'error');
}

function uploadExtern() {
  const code = drv.UploadUseExternProcess();
  notice(code === 0 ? '上传程序已启动。' : '无法启动上传程序：' + codeMessage(code), code === 0 ? 'ok' : 'error');
}

function showView(name) {
  if (name === 'backup' && !state.backupDrawn) {
    renderBackup();
    state.backupDrawn = true;
  }
  for (const tab of document.querySelectorAll('.tab')) tab.classList.toggle('active', tab.dataset.view === name);
  for (const view of document.querySelectorAll('.view')) view.classList.toggle('active', view.id === 'view-' + name);
}

// ---------- start ----------
function start() {
  for (const tab of document.querySelectorAll('.tab')) tab.addEventListener('click', () => showView(tab.dataset.view));
  $('check-updates').addEventListener('click', checkUpdates);
  $('device-list').addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (row) selectDevice(row.dataset.key);
  });
  $('install-selected').addEventListener('click', installSelected);
  $('backup-selected').addEventListener('click', backupSelected);
  $('upload-selected').addEventListener('click', uploadSelected);
  $('upload-extern').addEventListener('click', uploadExtern);
  $('backup-all').addEventListener('change', (e) => {
    for (const box of $('backup-list').querySelectorAll('input')) box.checked = e.target.checked;
  });
  if (typeof drv.InitVelmor !== 'function') {
    notice('此页面无法使用驱动控件。', 'error');
    return;
  }
  const started = performance.now();
  if (drv.InitVelmor() !== 1) {
    notice('驱动内核无法启动：本机的设备信息不可用。', 'error');
    setBusy(-1);
    return;
  }
  loadDevices();
  refreshNewest();
  state.checked = state.newest.size > 0;
  renderComputer();
  renderAll();
  state.ready = true;
  // How long the page took to become usable: from InitVelmor to the first
  // frame with the device list drawn.
  state.timings = { rendered: performance.now() - started };
  requestAnimationFrame(() => requestAnimationFrame(() => {
    state.timings.drawn = performance.now() - started;
    window.dispatchEvent(new CustomEvent('vantro-drawn'));
  }));
  window.dispatchEvent(new CustomEvent('vantro-ready'));
}

// For automation and the launcher: the page's own actions.
window.vantroPage = { state, checkUpdates, downloadAndInstall, installSelected, backupSelected, uploadSelected, showView, selectDevice };
start();
