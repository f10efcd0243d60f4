"""The settings a benchmark's fresh launcher starts with."""


def settings(animation):
    return {"lang": "ru", "install_dir": "installed-game", "speed_limit_kbps": 0, "on_launch_behavior": "keep",
            "autostart": False, "extra_launch_args": "", "offline_mode": False, "background_animation": animation}
