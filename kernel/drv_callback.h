// The second receiver of kernel notifications, implemented by a user of the
// kernel: it gets exactly what a posted notification carries, on the
// proxy's notification thread.
#pragma once

class IDRVCallBack {
 public:
  // `record` is the address of the proxy's last finish or progress record.
  virtual void OnDrvCallBack(unsigned int requestId, long record) = 0;

 protected:
  ~IDRVCallBack() = default;
};
