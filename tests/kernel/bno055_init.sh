#!/bin/sh
# SPDX-License-Identifier: MIT
# /init of the arm64 guest (scripts/test-kernel bno055): its console is a
# virtio console (the PL011 belongs to the chip), so that comes first; then
# the IIO core and the BNO055 modules, and the checks of bno055_guest.sh.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
insmod /modules/virtio_mmio.ko
insmod /modules/virtio_console.ko
until [ -e /dev/hvc0 ]; do sleep 0.05; done
exec >/dev/hvc0 2>&1 </dev/null
echo "navlet-guest: kernel $(uname -r), $(nproc) cpus"
for m in industrialio kfifo_buf industrialio-triggered-buffer bno055 bno055_ser; do
  insmod /modules/$m.ko || echo "navlet-guest: insmod $m failed"
done
sh /navlet/bno055_guest.sh
echo "navlet-guest-status: $?"
poweroff -f
