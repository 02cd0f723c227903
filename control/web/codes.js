// What each code the kernel answers means, in words for the person.
const KernelCodes = {
  0: '成功',
  100: '无法创建网络请求对象',
  101: '网络传输失败，请检查网络连接或服务器地址',
  102: '无法读取服务器的回答',
  103: '服务器的回答不是有效的数据',
  104: '操作已取消',
  105: '服务器拒绝了请求，或回答无法保存',
  106: '网络组件忙或下载失败',
  201: '无法生成设备列表',
  202: '参数无效，或设备没有驱动信息',
  204: '无法启动后台任务',
  205: '操作已取消',
  206: '未知的请求',
  207: '驱动内核尚未启动',
  208: '驱动安装程序缺失或无法启动',
  209: '同类操作仍在进行中，请稍候',
  300: '已取消选择文件夹',
  301: '所选项目不是文件夹',
  302: '所选文件夹不可写入',
};

function codeText(code) {
  if (code in KernelCodes) return KernelCodes[code];
  return '未知错误';
}

function codeMessage(code) {
  return code === 0 ? codeText(0) : codeText(code) + '（代码 ' + code + '）';
}

// Device problem codes (the device manager's), the common ones.
const ProblemCodes = {
  1: '设备配置不正确', 3: '驱动程序可能已损坏', 10: '设备无法启动', 12: '资源不足',
  14: '需要重新启动', 18: '需要重新安装驱动程序', 22: '设备已被禁用', 24: '设备不存在或未正常工作',
  28: '未安装驱动程序', 31: '设备工作不正常', 43: '设备报告了问题',
};

function problemText(problem) {
  return (ProblemCodes[problem] || '设备有问题') + '（代码 ' + problem + '）';
}
