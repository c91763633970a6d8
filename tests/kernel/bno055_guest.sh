#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs in the arm64 guest (scripts/test-kernel bno055) once the kernel's
# BNO055 serial driver is loaded: waits for its IIO device, then prints
# "kv NAME VALUE" lines of what it shows, in each mode it switches to and
# after each setting written, for tests/kernel/bno055_check.py on the host.
d=/sys/bus/iio/devices/iio:device0
i=0
while [ ! -e $d/name ]; do
  i=$((i + 1))
  if [ $i -gt 3000 ]; then # about 5 minutes
    echo "navlet-guest: no IIO device"
    dmesg | grep -i bno
    exit 1
  fi
  sleep 0.1
done
dump() { # label: every readable attribute, on one line each
  for f in $d/*; do
    n=${f##*/}
    case $n in dev | uevent | of_node | power | subsystem | trigger | buffer* | scan_elements | waiting_for_supplier) continue ;; esac
    [ -f "$f" ] && [ -r "$f" ] || continue
    if [ "$n" = calibration_data ]; then
      echo "kv $1.$n $(od -An -tx1 -v "$f" | tr -s ' \n' '  ')"
    else
      echo "kv $1.$n $(tr '\n' ' ' <"$f")"
    fi
  done
}
set_and_show() { # label attribute value
  if echo "$3" >"$d/$2"; then
    echo "kv $1.set.$2=$3 $3 -> $(cat "$d/$2")"
  else
    echo "kv $1.set.$2=$3 $3 -> refused"
  fi
}
dump fusion
# The firmware revision and the rest the driver keeps in debugfs.
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
for f in /sys/kernel/debug/iio/iio:device0/*; do
  [ -f "$f" ] && [ -r "$f" ] && echo "kv debug.${f##*/} $(tr '\n' ' ' <"$f" 2>/dev/null)"
done
# In the sensors' own mode every setting the driver offers is written and read back.
set_and_show amg fusion_enable 0
dump amg
for a in in_accel_range_raw in_accel_filter_low_pass_3db_frequency in_anglvel_scale \
  in_anglvel_filter_low_pass_3db_frequency in_magn_sampling_frequency; do
  for v in $(cat "$d/${a}_available"); do set_and_show amg "$a" "$v"; done
done
dump amg-after
set_and_show fusion fusion_enable 1
set_and_show fmc in_magn_calibration_fast_enable 0
dump fmc-off
set_and_show fmc in_magn_calibration_fast_enable 1
dump fusion-again
echo "kv dmesg $(dmesg | grep -i bno055 | grep -v -E 'firmware|caldata|Calibration file|taints kernel|module verification|No usable reset' | tr '\n' '|')"
exit 0
