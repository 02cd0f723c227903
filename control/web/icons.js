// Line icons for the device setup classes, drawn inline (no image files).
const ClassIcons = (() => {
  const svg = (body) => '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
  const icons = {
    display: svg('<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M8 20h8M12 16v4"/>'),
    monitor: svg('<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M9 20h6"/>'),
    net: svg('<rect x="4" y="14" width="16" height="6" rx="1"/><path d="M7 14v-3h10v3M12 11V5M9 7l3-3 3 3"/>'),
    media: svg('<path d="M5 10v4h3l5 4V6L8 10H5z"/><path d="M16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11"/>'),
    usb: svg('<path d="M12 3v14M9 6l3-3 3 3M7 10v3l5 3M17 9v3l-5 3"/><circle cx="12" cy="19" r="2"/>'),
    disk: svg('<rect x="3" y="6" width="18" height="12" rx="2"/><circle cx="16" cy="12" r="1.2"/><path d="M6 12h6"/>'),
    cdrom: svg('<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="2.5"/>'),
    cpu: svg('<rect x="7" y="7" width="10" height="10" rx="1"/><path d="M9 3v4M15 3v4M9 17v4M15 17v4M3 9h4M3 15h4M17 9h4M17 15h4"/>'),
    keyboard: svg('<rect x="2" y="6" width="20" height="12" rx="2"/><path d="M6 10h1M10 10h1M14 10h1M18 10h0M7 14h10"/>'),
    mouse: svg('<rect x="7" y="3" width="10" height="18" rx="5"/><path d="M12 7v3"/>'),
    camera: svg('<path d="M4 8h3l2-2h6l2 2h3v11H4z"/><circle cx="12" cy="13" r="3.5"/>'),
    port: svg('<path d="M4 8h16l-2 8H6z"/><circle cx="9" cy="12" r=".6"/><circle cx="12" cy="12" r=".6"/><circle cx="15" cy="12" r=".6"/>'),
    system: svg('<rect x="4" y="3" width="16" height="18" rx="2"/><path d="M8 7h8M8 11h8M8 15h5"/>'),
    computer: svg('<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M7 20h10"/>'),
    hid: svg('<path d="M7 4h10v6a5 5 0 0 1-10 0z"/><path d="M12 15v5"/>'),
    unknown: svg('<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .8-1 1.7M12 17h.01"/>'),
    floppy: svg('<path d="M5 4h11l3 3v13H5z"/><path d="M8 4v5h7V4M8 20v-6h8v6"/>'),
  };
  const byClass = {
    display: 'display', monitor: 'monitor', net: 'net', media: 'media', usb: 'usb', diskdrive: 'disk',
    cdrom: 'cdrom', processor: 'cpu', keyboard: 'keyboard', mouse: 'mouse', image: 'camera', ports: 'port',
    system: 'system', computer: 'computer', hidclass: 'hid', hdc: 'disk', fdc: 'floppy', floppydisk: 'floppy',
    volume: 'disk', scsiadapter: 'disk', printer: 'port', bluetooth: 'net', unknown: 'unknown',
  };
  return { forClass: (name) => icons[byClass[String(name || '').toLowerCase()] || 'system'] };
})();
