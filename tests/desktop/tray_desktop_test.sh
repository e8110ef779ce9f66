#!/usr/bin/env bash
# The tray on a real StatusNotifierItem panel: Xvfb, xfce4-panel and xfce4-notifyd in a private
# D-Bus session, korvane (sim backend, private registry) started before the panel as an
# autostart entry racing the panel at login. Checks that the item registers once the panel
# comes, that balloons are notifications that replace each other and leave the item's status
# alone, and that they last the configured display time.
# MODE xembed: the program sees no StatusNotifierItem watcher (a bus of its own), so its icon
# goes into the panel's XEmbed tray and its balloons are Qt's bubble for the configured time.
# MODE none: no panel; the settings window opens after the start wait, balloons still come as
# notifications.
# Usage: tray_desktop_test.sh PROGRAM_FOLDER [SCREENSHOT [MODE]]. Exit 77: skipped.
set -uo pipefail

program_folder=${1:?program folder}
screenshot=${2:-}
mode=${3:-sni}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; [ -n "${work:-}" ] && for f in "$work"/*.log; do echo "--- $f"; tail -n 40 "$f"; done; exit 1; }

notifyd=""
for candidate in /usr/lib/*/xfce4/notifyd/xfce4-notifyd /usr/lib/xfce4/notifyd/xfce4-notifyd; do
  [ -x "$candidate" ] && notifyd=$candidate && break
done
for tool in Xvfb xfce4-panel dbus-run-session dbus-monitor gdbus; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -n "$notifyd" ] || skip "xfce4-notifyd is not installed"
[ -x "$program_folder/korvanectl" ] || skip "korvanectl is not built"
if [ "$mode" != sni ]; then
  command -v xdotool >/dev/null || skip "xdotool is not installed"
fi

# Everything below runs in a session bus of its own.
if [ -z "${KORVANE_DESKTOP_SESSION:-}" ]; then
  export KORVANE_DESKTOP_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private home: the panel's settings, the program's registry and runtime folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_RUNTIME_DIR=$work/xdg-runtime
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" "$XDG_RUNTIME_DIR" "$work/registry"
chmod 700 "$XDG_RUNTIME_DIR"
cat > "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=512;y=752"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

# Balloons on, shown for 5 seconds; popups after an update on.
cat > "$work/registry/HKEY_LOCAL_MACHINE.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Korvane]
"Version"="1.2b"
"GatewayAddress"="10.20.30.1"
"ForeignGatewayAddress"="192.168.7.1"
"Tarvel_Adapter"="enp3s0"
"Loopback_Adapter"="wlan0"
"EnableBalloons"=dword:00000001
"BalloonsShowTime"=dword:00000005
"EnablePopupsOnUpdate"=dword:00000001
"TrayDoubleClick"=dword:00000003
REG
cat > "$work/network.txt" <<'NET'
adapter 2 enp3s0 10.20.30.41 255.255.255.0 gateway 10.20.30.1
adapter 3 wlan0 192.168.7.23 255.255.255.0 gateway 192.168.7.1
route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 1
NET
# A program folder of its own, with a subnet list the switches route.
mkdir -p "$work/program/Lists"
cp "$program_folder/korvane" "$work/program/"
printf '10.50.0.0/16\r\n10.60.0.0/16\r\n' >"$work/program/Lists/tarvel-list.lst"
export KORVANE_BACKEND=sim KORVANE_SIM_NETWORK=$work/network.txt
export KORVANE_REGISTRY_DIR=$work/registry KORVANE_RUNTIME_DIR=$work/runtime
export KORVANE_SYSTEMD_DIR=$work/systemd
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb does not start"
export DISPLAY=:$(head -n1 "$work/display")
# Services the bus starts on demand (xfconfd, the notification daemon) find the display.
dbus-update-activation-environment DISPLAY HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR \
  >/dev/null 2>&1 || true

dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications'" \
  "type='method_return'" "type='signal',interface='org.kde.StatusNotifierItem'" \
  "type='signal',interface='org.freedesktop.Notifications'" >"$work/monitor.log" 2>&1 &
pids+=($!)

now() { date +%s.%N; }
ctl() { "$program_folder/korvanectl" "$@" >>"$work/korvanectl.log" 2>&1; }
shot() { [ -n "$screenshot" ] && command -v import >/dev/null && import -window root "$screenshot"; }
# The program's windows on screen: the XEmbed icon, a bubble, the settings window.
windows() { xdotool search --onlyvisible --class korvane 2>/dev/null | wc -l; }
program_bus=$DBUS_SESSION_BUS_ADDRESS
if [ "$mode" = xembed ]; then
  dbus-daemon --session --nofork --print-address=4 4>"$work/bus2" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/bus2" ] && break; sleep 0.1; done
  program_bus=$(head -n1 "$work/bus2")
fi
# The program first, as an autostart entry at login.
DBUS_SESSION_BUS_ADDRESS=$program_bus "$work/program/korvane" >"$work/korvane.log" 2>&1 &
korvane=$!
pids+=($korvane)
sleep 2
kill -0 "$korvane" 2>/dev/null || fail "korvane ended at start"

if [ "$mode" = none ]; then
  # No notification area: the window once the start wait is over, not before.
  [ "$(windows)" -eq 0 ] || fail "a window before the start wait was over"
  sleep 4.5
  [ "$(windows)" -eq 1 ] || fail "no settings window after the start wait: $(windows)"
  ctl activate || fail "korvanectl activate"
  sleep 1
  shot
  grep -q 'string "Korvane"' "$work/monitor.log" || fail "no notification without a tray"
  echo "passed"
  exit 0
fi

"$notifyd" >"$work/notifyd.log" 2>&1 &
pids+=($!)
panel_start=$(now)
xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
pids+=($!)

if [ "$mode" = xembed ]; then
  while [ "$(windows)" -eq 0 ]; do
    awk -v s="$panel_start" -v n="$(now)" 'BEGIN { exit !(n - s > 10) }' && fail "no XEmbed icon within 10 s of the panel"
    sleep 0.2
  done
  echo "XEmbed icon up $(awk -v s="$panel_start" -v n="$(now)" 'BEGIN { printf "%.1f", n - s }') s after the panel started"
  sleep 1
  icons=$(windows)
  ctl activate || fail "korvanectl activate"
  sleep 1
  shot
  [ "$(windows)" -eq $((icons + 1)) ] || fail "no bubble beside the icon"
  sleep 5.5
  # Qt's own time-out would keep it 10 s.
  [ "$(windows)" -eq "$icons" ] || fail "the bubble outlived the display time of 5 s"
  echo "passed"
  exit 0
fi

items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    RegisteredStatusNotifierItems 2>/dev/null
}
item=""
while [ -z "$item" ]; do
  item=$(items | grep -o "'[^']*'" | head -n1 | tr -d "'")
  [ -n "$item" ] && break
  awk -v s="$panel_start" -v n="$(now)" 'BEGIN { exit !(n - s > 10) }' && break
  sleep 0.2
done
[ -n "$item" ] || fail "no item registered within 10 s of the panel: $(items)"
registered=$(awk -v s="$panel_start" -v n="$(now)" 'BEGIN { printf "%.1f", n - s }')
echo "item $item registered ${registered} s after the panel started"
# "service/path" or a bare service with the standard path.
service=${item%%/*}
path=/${item#*/}
[ "$path" = "/$item" ] && path=/StatusNotifierItem
status() {
  gdbus call --session --dest "$service" --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Status 2>/dev/null
}
tooltip() {
  gdbus call --session --dest "$service" --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null
}
[[ "$(status)" == *Active* ]] || fail "the item's status is $(status)"
sleep 1

# One switch, then another 2 seconds later: the second balloon takes the first one's place,
# and the display timer started by the first takes it away 3 seconds after it came.
ctl activate || fail "korvanectl activate"
first=$(now)
sleep 0.5
[[ "$(status)" == *Active* ]] || fail "status during the balloon: $(status)"
# The hint stays the tooltip's title with nothing beside it; a balloon there would add its text.
[[ "$(tooltip)" == *"Количество подсетей: 2', '')>,)" ]] ||
  fail "the tooltip is not the hint: $(tooltip)"
shot
sleep 1.5
ctl deactivate || fail "korvanectl deactivate"
sleep 0.5
[[ "$(status)" == *Active* ]] || fail "status during the second balloon: $(status)"
sleep 5
[[ "$(status)" == *Active* ]] || fail "status after the balloons: $(status)"
kill "${pids[1]}" 2>/dev/null  # the monitor: its log is complete
sleep 0.3

python3 - "$work/monitor.log" <<'PY' || fail "notification calls"
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
# One block per message; a string's own lines may start anywhere.
blocks = re.split(r"\n(?=(?:method call|method return|signal|error) time=)", text)
notifies, closes, close_times, returns, attention = [], [], [], {}, False
for block in blocks:
    if "member=Notify" in block and "method call" in block:
        serial = re.search(r"serial=(\d+)", block).group(1)
        strings = re.findall(r'string "((?:[^"\\]|\\.)*)"', block)
        uints = re.findall(r"uint32 (\d+)", block)
        ints = re.findall(r"\bint32 (-?\d+)", block)
        when = float(re.search(r"time=([\d.]+)", block).group(1))
        notifies.append({"serial": serial, "when": when, "app": strings[0], "icon": strings[1],
                         "title": strings[2], "replaces": int(uints[0]), "timeout": int(ints[-1])})
    elif "member=CloseNotification" in block:
        closes.append(int(re.findall(r"uint32 (\d+)", block)[0]))
        close_times.append(float(re.search(r"time=([\d.]+)", block).group(1)))
    elif block.startswith("method return"):
        m = re.search(r"reply_serial=(\d+)", block)
        u = re.findall(r"uint32 (\d+)", block)
        if m and u:
            returns[m.group(1)] = int(u[0])
    if "NeedsAttention" in block:
        attention = True
print("Notify calls:", [(n["title"], n["replaces"], n["timeout"]) for n in notifies])
print("CloseNotification calls:", closes)
assert not attention, "the item asked for attention"
assert len(notifies) == 2, "one balloon per switch, two switches"
first, second = notifies
for n in notifies:
    assert n["app"] == "Korvane", n
    assert n["icon"] == "dialog-information", n
    assert n["timeout"] == 5000, n
assert first["title"] == "Korvane (активирована)", first
assert second["title"] == "Korvane (деактивирована)", second
assert first["replaces"] == 0, first
first_id = returns.get(first["serial"])
assert first_id, "the service gave the first balloon no id"
assert second["replaces"] == first_id, (second, first_id)
assert closes == [returns.get(second["serial"], first_id)], closes
# The display timer runs from the first balloon on screen and is not restarted by the second.
shown_for = close_times[0] - first["when"]
print("removed %.2f s after the first balloon, %.2f s after the second" %
      (shown_for, close_times[0] - second["when"]))
assert 4.5 < shown_for < 6.0, shown_for
PY

# A click on the item runs the double-click action ("Активировать/деактивировать стену"); a
# double-click, two activations 200 ms apart, runs it once. The item is the panel's only one,
# at its left end.
if command -v xdotool >/dev/null; then
  state() { "$program_folder/korvanectl" state 2>/dev/null; }
  [ "$(state)" = off ] || fail "the wall is $(state) before the clicks"
  xdotool mousemove 11 752 click 1
  sleep 1
  [ "$(state)" = on ] || fail "a click did not switch the wall on"
  xdotool click --repeat 2 --delay 200 1
  sleep 1
  [ "$(state)" = off ] || fail "a double-click switched the wall twice"
fi
echo "passed"
