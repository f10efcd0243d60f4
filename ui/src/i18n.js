// Interface texts of both languages and the lookup that every view uses.

export const TEXTS = {
  ru: {
    app: {
      title: "Кадрис: Мервиланы",
      subtitle: "Varnis of the Krulen",
      version: "Версия {version} · бета",
      offlineBadge: "ОФЛАЙН",
    },
    nav: {
      home: "Главная",
      news: "Новости",
      gallery: "Галерея",
      settings: "Настройки",
    },
    window: {
      minimize: "Свернуть",
      maximize: "Развернуть",
      close: "Закрыть",
    },
    account: {
      login: "Войти",
      varniPrefix: "Мервилан",
      tabSignIn: "Вход в аккаунт",
      tabRegister: "Регистрация (18+)",
      loginLabel: "Логин или эл. почта",
      passwordLabel: "Пароль",
      birthDateLabel: "Дата рождения (для контента 18+ → --age-verified)",
      submitSignIn: "Войти",
      submitRegister: "Зарегистрироваться",
      signOut: "Выйти из аккаунта",
      siteRegister: "Сайт регистрации ↗",
      ageVerifiedYes: "18+ подтверждён (--age-verified=1)",
      ageVerifiedNo: "До 18 лет (--age-verified=0)",
    },
    news: {
      title: "Новости",
      prev: "Предыдущая страница",
      next: "Следующая страница",
      close: "Закрыть",
      openExternal: "Открыть в браузере",
      page: "Новость {index}",
    },
    launch: {
      install: "Установить",
      update: "Обновить",
      play: "Играть",
      running: "Игра запущена",
      pause: "Пауза",
      resume: "Продолжить",
      repair: "Восстановить файлы",
      openGameDir: "Открыть папку с игрой",
      openLogsDir: "Открыть папку логов",
      installOptions: "Параметры установки…",
      gameSettings: "Параметры запуска",
      statusReady: "Готово к запуску",
      statusReadySub: " · {size} проверено (sha256)",
      statusNotInstalled: "Не установлена",
      statusNotInstalledSub: " · нужно {size}",
      statusUpdateAvailable: "Доступно обновление: {percent}%",
      statusUpdating: "Обновление: {percent}%",
      statusVerifying: "Проверка файлов: {percent}%",
      statusPaused: "Пауза: {percent}%",
      statusRunning: "Игра запущена",
      verifyError: "Не удалось проверить обновление",
    },
    placeholder: {
      galleryTitle: "Галерея Круленов",
      gallerySubtitle: "Концепт-арты и хроники двух миров — Варниса и Крулена",
      galleryPrev: "Предыдущий арт (←)",
      galleryNext: "Следующий арт (→)",
      galleryBack: "К сетке галереи",
      settingsTitle: "Настройки лаунчера",
      backgroundAnimation: "Анимация фона",
      backgroundAnimationHint: "Только для лаунчера, независимо от системного уменьшения движения",
      settingsSubtitle: "Язык, папка установки, скорость и проверка файлов",
      accountTitle: "Аккаунт Мервилана",
      accountSubtitle: "Авторизация и профиль игрока (AUTH_MODE=offline)",
    },
    settings: {
      language: "Язык интерфейса:",
      speedLimit: "Ограничение скорости загрузки:",
      unlimited: "Без ограничений",
      launchBehavior: "При запуске игры:",
      behaviorKeep: "Оставить лаунчер открытым",
      behaviorMinimize: "Сворачивать окно",
      behaviorClose: "Закрывать лаунчер",
      systemMode: "Система и режим сети:",
      autostart: "Автозапуск с системой",
      offlineMode: "Офлайн-режим (кэш на диске)",
      installDir: "Папка установки игры (свободно на диске: {size}):",
      moveApply: "Перенести",
      open: "Открыть",
      extraArgs: "Параметры запуска игры:",
      save: "Сохранить",
      manifest: "Манифест и целостность:",
      launcherVersion: "Версия лаунчера (автообновление):",
      uninstall: "Удалить игру",
      checkUpdates: "Проверить обновления лаунчера",
      testUnsigned: "Тест без подписи",
      directoryUpdated: "Папка установки обновлена (файлы перенесены): {dir}",
      saved: "Настройки лаунчера сохранены.",
      uninstalled: "Файлы игры удалены.",
      updateAvailable: "Доступна v{version}",
      upToDate: "Актуальна (v{version})",
    },
    profile: {
      active: "Текущий профиль:",
      tokenStorage: "Хранилище токена:",
      ageFlag: "Возрастной флаг для игры:",
      signedIn: "Профиль активен: {nickname} (--age-verified={flag})",
      signedOut: "Токен удалён из системного хранилища.",
      birthDateFormat: "Укажите дату рождения в формате ДД.ММ.ГГГГ",
    },
    crash: {
      title: "Ошибка завершения игры",
      messageBefore: "Игра завершилась с ошибкой (код выхода: ",
      messageAfter: "). Открыть папку логов?",
    },
  },
  en: {
    app: {
      title: "Varnis of the Krulen",
      subtitle: "Кадрис: Мервиланы",
      version: "Version {version} · beta",
      offlineBadge: "OFFLINE",
    },
    nav: {
      home: "Home",
      news: "News",
      gallery: "Gallery",
      settings: "Settings",
    },
    window: {
      minimize: "Minimize",
      maximize: "Maximize",
      close: "Close",
    },
    account: {
      login: "Sign In",
      varniPrefix: "Varni",
      tabSignIn: "Sign In",
      tabRegister: "Register (18+)",
      loginLabel: "Username or Email",
      passwordLabel: "Password",
      birthDateLabel: "Date of Birth (18+ skins flag → --age-verified)",
      submitSignIn: "Sign In",
      submitRegister: "Create Account",
      signOut: "Sign Out",
      siteRegister: "Registration Website ↗",
      ageVerifiedYes: "18+ Verified (--age-verified=1)",
      ageVerifiedNo: "Under 18 (--age-verified=0)",
    },
    news: {
      title: "News",
      prev: "Previous page",
      next: "Next page",
      close: "Close",
      openExternal: "Open in browser",
      page: "News {index}",
    },
    launch: {
      install: "Install",
      update: "Update",
      play: "Play",
      running: "Running",
      pause: "Pause",
      resume: "Resume",
      repair: "Repair Files",
      openGameDir: "Open Game Folder",
      openLogsDir: "Open Logs Folder",
      installOptions: "Installation Settings…",
      gameSettings: "Launch Options",
      statusReady: "Ready to play",
      statusReadySub: " · {size} verified (sha256)",
      statusNotInstalled: "Not installed",
      statusNotInstalledSub: " · {size} required",
      statusUpdateAvailable: "Update available: {percent}%",
      statusUpdating: "Updating: {percent}%",
      statusVerifying: "Verifying files: {percent}%",
      statusPaused: "Paused: {percent}%",
      statusRunning: "Game is running",
      verifyError: "Failed to verify update",
    },
    placeholder: {
      galleryTitle: "Gallery of the Krulen",
      gallerySubtitle: "Concept art and chronicles of two worlds — Varnis and the Krulen",
      galleryPrev: "Previous artwork (←)",
      galleryNext: "Next artwork (→)",
      galleryBack: "Back to gallery grid",
      settingsTitle: "Launcher Settings",
      backgroundAnimation: "Background animation",
      backgroundAnimationHint: "Launcher only, independent of the system Reduce Motion setting",
      settingsSubtitle: "Language, installation directory, speed limit, and file verification",
      accountTitle: "Varni Account",
      accountSubtitle: "Authentication and player profile (AUTH_MODE=offline)",
    },
    settings: {
      language: "Interface Language:",
      speedLimit: "Download Speed Limit:",
      unlimited: "Unlimited",
      launchBehavior: "On Game Launch:",
      behaviorKeep: "Keep launcher open",
      behaviorMinimize: "Minimize window",
      behaviorClose: "Close launcher",
      systemMode: "System & Network Mode:",
      autostart: "Launch at system startup",
      offlineMode: "Offline mode (use local cache)",
      installDir: "Game Installation Directory (free space: {size}):",
      moveApply: "Move / Apply",
      open: "Open",
      extraArgs: "Custom Launch Arguments:",
      save: "Save Settings",
      manifest: "Manifest & Integrity:",
      launcherVersion: "Launcher version (self-updater):",
      uninstall: "Uninstall Game",
      checkUpdates: "Check Launcher Updates",
      testUnsigned: "Test Unsigned Reject",
      directoryUpdated: "Game directory updated: {dir}",
      saved: "Launcher settings saved.",
      uninstalled: "Game files uninstalled.",
      updateAvailable: "Доступна v{version}",
      upToDate: "Up to date (v{version})",
    },
    profile: {
      active: "Active Profile:",
      tokenStorage: "Token Storage:",
      ageFlag: "Age Flag for Game:",
      signedIn: "Signed in as {nickname} (--age-verified={flag})",
      signedOut: "Signed out.",
      birthDateFormat: "Enter the date of birth as MM/DD/YYYY",
    },
    crash: {
      title: "Game Exited Unexpectedly",
      messageBefore: "The game exited with an error (exit code: ",
      messageAfter: "). Open the logs folder?",
    },
  },
};

let language = "ru";

export function currentLanguage() {
  return language;
}

export function isEnglish() {
  return language === "en";
}

export function setLanguage(next) {
  language = next === "en" ? "en" : "ru";
  if (typeof document !== "undefined" && document.documentElement) {
    document.documentElement.lang = language;
  }
}

function lookup(table, section, name) {
  const entries = table?.[section];
  if (!entries || !Object.hasOwn(entries, name)) return undefined;
  return entries[name];
}

// A text held in the state: a message of the native side as it came, or a
// key of the tables with its parameters, shown in the language of the render.
export function textOf(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "object" && typeof value.key === "string")
    return translate(value.key, value.params);
  return String(value);
}

export function translate(key, parameters, tables = TEXTS) {
  const dot = key.indexOf(".");
  const section = dot < 0 ? key : key.slice(0, dot);
  const name = dot < 0 ? "" : key.slice(dot + 1);
  const own = tables[language] ?? tables.ru;
  let text = lookup(own, section, name) ?? lookup(tables.ru, section, name) ?? key;
  if (parameters) {
    for (const [param, value] of Object.entries(parameters)) {
      text = text.split(`{${param}}`).join(String(value));
    }
  }
  return text;
}
