#!/bin/sh
# SPDX-License-Identifier: MIT
# /init of the amd64 guest (scripts/test-kernel gpio): the file systems,
# configfs and gpio-sim, then the guest program; its status on the console.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
mount -t tmpfs tmpfs /tmp
for m in configfs irq_sim gpio-sim; do
  insmod /modules/$m.ko || echo "insmod $m failed"
done
mount -t configfs configfs /sys/kernel/config
echo "navlet-guest: kernel $(uname -r), $(nproc) cpus"
/navlet/kernel_gpio_guest --gtest_color=no
echo "navlet-guest-status: $?"
poweroff -f
